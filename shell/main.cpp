// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The process entry: start the machine on the host that the command line and the
// environment ask for (the host list takes both), then the program.
#include "hosts/host_list.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  StartMachine(argc, argv);
  MainRoutine();
}
