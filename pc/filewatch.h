// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Where the file services and the display tell the watchers of the program's own files
// (FileWatcher in host.h) what the program does with them. File is an index of
// OwnFileNames; Fd the host's descriptor of the file open.
#pragma once

#include <cstdint>

// Whether any watcher is installed: nothing else need be done while none is.
bool FilesWatched();
// The program is about to open File to read it; it opened it (Missing: it found none).
void WatchOpening(int File);
void WatchOpened(int File, bool Missing);
// A read of File open on Fd succeeded: the first of each open tells the whole file.
void WatchRead(int File, int Fd);
// The new file open on Fd now stands whole as File.
void WatchWritten(int File, int Fd);
// Nothing stands under File's name any more.
void WatchGone(int File);
void WatchMode(uint8_t Mode);
