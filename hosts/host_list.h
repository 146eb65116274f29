// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Choosing and starting a host for the virtual PC.
#pragma once

class Host;

// Starts the machine on the host the environment asks for: the scripted console when
// STAVREK_SCRIPT names a script, else the window. Ends the program when neither can run.
void StartMachine();

Host* MakeScriptHost(const char* ScriptPath);
Host* MakeWindowHost();
