// Choosing and starting a host for the virtual PC.
#pragma once

#include <string>

class Host;

// Starts the machine on the host the environment asks for: the scripted console when
// STAVREK_SCRIPT names a script, else the window. Ends the program when neither can run.
void StartMachine();

Host* MakeScriptHost(const char* ScriptPath);
Host* MakeWindowHost();

// The screen as a player sees it, as a PNG file: text mode 720x400, graphics mode
// 640x400. False, with Error set, when it cannot be written.
bool WriteScreenPng(const std::string& Path, std::string& Error);
