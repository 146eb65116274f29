// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The page's entry: the machine started in the page, which records every run, then the
// program.
#include "hosts/host_list.h"
#include "hosts/web/web_host.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  StartMachine(argc, argv, {nullptr, MakePageHost, PageEncodesNoPng, StavrekRecordingPath});
  MainRoutine();
}
