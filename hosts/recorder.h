// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// A session written down as a script of the scripted console (STAVREK_RECORD), so that
// running it with STAVREK_SCRIPT plays the same session again: the same key codes read at
// the same virtual moments, and with them the same blocks dealt, the same scores, the same
// table and saved game.
//
// The script's first line fixes the time of day of the start (clock); then each batch of
// key codes the program found is a code line, after a wait line for the virtual time that
// passed since the program first looked for it. The console reads a line only when the
// program looks for a key and none waits, which is exactly the moment the wait counts
// from. Each line is flushed as it is written, so a crash or a closed window keeps every
// key up to the last.
#pragma once

#include <cstdint>
#include <string>

// Starts writing the session to Path, and from then on the machine tells the recorder
// each key code queued and seen, each look for a key, the break and the end (KeyWatcher
// in pc/host.h); false, with Error set, when it cannot be written.
bool StartRecording(const char* Path, std::string& Error);

// Why the break comes (a window closed, a signal), written as a comment before it.
void RecordBreakCause(const char* Why);
// A picture of the screen was saved under Name while the program looked for a key: a
// comment, after a wait for the time so far, so that a replay reaches that moment too.
void RecordPicture(const std::string& Name);
