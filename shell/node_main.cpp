// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The entry of the scripted console under node, which holds the WebAssembly build to the
// native one: the machine started on the console, which needs a script, then the program.
#include "hosts/console/node_console.h"
#include "hosts/console/script_host.h"
#include "hosts/host_list.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  StartMachine(argc, argv, {MakeScriptHost, nullptr, EncodePngByNode});
  MainRoutine();
}
