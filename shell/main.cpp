// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The program's entry: the machine started on the scripted console when a script is named,
// else in the window, then the program.
#include "hosts/console/script_host.h"
#include "hosts/host_list.h"
#include "hosts/libpng_png.h"
#include "hosts/window/window_host.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  StartMachine(argc, argv, {MakeScriptHost, MakeWindowHost, EncodePngByLibpng});
  MainRoutine();
}
