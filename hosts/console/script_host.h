// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The scripted console's factory, for a program's host list (hosts/host_list.h).
#pragma once

class Host;
struct Environment;

// The console on the script at ScriptPath, with what it needs of the environment Env;
// ends the program when the script cannot be read or STAVREK_CLOCK is not a time.
Host* MakeScriptHost(const char* ScriptPath, const Environment& Env);
