// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// stavrek --send URL FILE: a recording sent to a shared Hall of Fame, which replays it and
// enters what its replay ranks.
#pragma once

// Sends the recording FILE to the Hall of Fame at Url (its address, or that of its
// /api/runs) and prints the answer; gives the process's exit status: 0 when it was
// entered, 1 when it was refused or the Hall of Fame could not be reached, 2 when the
// file cannot be read.
int SendRecording(const char* Url, const char* File);
