// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The window's factory, for a program's host list (hosts/host_list.h).
#pragma once

class Host;
struct Environment;

// The window, opened with what it needs of the environment Env; ends the program where
// there is no display to open it on.
Host* MakeWindowHost(const Environment& Env);
