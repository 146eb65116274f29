// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The browser host: its factory and its picture encoder, for the page's host list
// (hosts/host_list.h), and its side of its page: what the page's JavaScript calls, and
// what the host asks of the page (hosts/web/library.js). Only the web build has it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Host;
struct Environment;

// The page's one host, whatever the environment says. The page records every run into its
// memory from the start (StavrekRecordingPath), for its Download and Share.
Host* MakePageHost(const Environment& Env);
// The page has no encoder of its own (its Picture button has the browser's), so a replayed
// script's png dump ends as a dump that cannot be written does. A recording holds no
// dumps, only comments where pictures were taken.
bool PageEncodesNoPng(std::vector<uint8_t>& Png, std::string& Error);

extern "C" {
// Called by the page.

// A key went down (or repeats): its KeyboardEvent code and key, Modifiers, and the moment
// it came on the page's clock (the event's timeStamp, in milliseconds of performance.now()),
// which may lie before the page could hand it on while the program ran. Returns what
// became of it, one of the KeyTaken values, so that the page keeps from the browser
// exactly the keys that are the game's.
int stavrek_key(const char* Code, const char* Key, int Modifiers, double CameMs);
// Room for the page to write a key's code and key into: 64 bytes each, NUL-terminated.
char* stavrek_key_text();
// The page's Break button: Ctrl+Break.
void stavrek_break();
// Brings the canvas in line with the screen at once, for a picture of it.
void stavrek_show_now();
// The tab was hidden (0) or shown again: time stands still while it is hidden.
void stavrek_visible(int Visible);

// Asked of the page.

// Shows the W x H part at (X, Y) of the Width x Height picture at Rgba: RGBA bytes, row by
// row. The picture stays where it is until the next call.
void stavrek_show(const uint8_t* Rgba, int X, int Y, int W, int H, int Width, int Height);
// Returns after Ms milliseconds (never, for a negative Ms), or sooner when a key arrives
// and ForKey is set.
void stavrek_wait(double Ms, int ForKey);
// The speaker changes to Hz at the page's clock time AtMs (performance.now()).
void stavrek_tone(double AtMs, int Hz);
// Milliseconds since the local midnight.
double stavrek_time_of_day_ms();
// Makes the data folder's files last in the browser's storage, returning once they do or
// the page has told the player that they could not.
void stavrek_keep_files();
// The folder lock that copies of the game share (LockFolder): returns once this tab holds
// the lock all the site's tabs share and has read the folder as stored, or a few seconds
// have passed without it, as the native lock gives up. Released by stavrek_unlock_folder.
void stavrek_lock_folder();
void stavrek_unlock_folder();
// The file Path is about to be opened for reading: returns once the tab's copy of it is
// the stored one, another tab's change included.
void stavrek_use_file(const char* Path);
// What the screen says, as UTF-8 text for the page to read out: a text screen's rows, one a
// line, or (Board set) the play screen's score and time; then, after the last line break,
// the text that stands out (the menu's chosen item), if any.
void stavrek_say(const char* Words, int Board);
// A note for the player, shown in the page.
void stavrek_note(const char* Text);
// The program is ending with Status.
void stavrek_ended(int Status);
}

// Files of the page's memory, outside the data folder, which the page never stores: the
// recording of the run, which the program writes from its start, and a recording the page
// puts there before the start for the program to replay.
inline constexpr const char* StavrekRecordingPath = "/recording.txt";
inline constexpr const char* StavrekReplayPath = "/replay.txt";

// The bits of stavrek_key's Modifiers.
inline constexpr int ModShift = 1, ModCtrl = 2, ModAlt = 4, ModAltGraph = 8;
// What stavrek_key did with a key.
enum KeyTaken {
  KeyNotOurs = 0,    // the browser's: one of its shortcuts, or a key the PC has not
  KeyForProgram = 1, // the program's (queued, or dropped when 15 keys wait), or a break
  KeyFullscreen = 2, // Alt+Enter: the page toggles fullscreen
};
