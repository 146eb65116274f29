// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The one seam of the program: the virtual PC's services call a host, which shows
// the screen, feeds keys, plays the speaker and tells the time. Two hosts exist, the
// window and the scripted console; tests install small hosts of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// ---- What a host implements ----------------------------------------------------

class Host {
public:
  virtual ~Host() = default;
  // Microseconds since the program started.
  virtual uint64_t ElapsedMicros() = 0;
  // The time of day when the program started, in microseconds after local midnight.
  virtual uint64_t StartTimeOfDayMicros() = 0;
  // KeyWaiting found no key code waiting: the host may queue keys, and paces the poll.
  virtual void PollKeys() = 0;
  // ReadKeyCode found no key code waiting: return once one is queued, or end the program.
  virtual void WaitForKey() = 0;
  // Pause: let Ms milliseconds pass.
  virtual void Sleep(uint32_t Ms) = 0;
  // The speaker's tone changed; 0 is silence.
  virtual void SpeakerChanged(uint16_t Hz) = 0;
  // The program is ending with Status; AfterReport when a run-time error report is on
  // the screen. The last chance to show or dump the screen.
  virtual void Ending(uint8_t Status, bool AfterReport) = 0;
  // A short note for the player outside the virtual screen, which stays the game's own.
  // By default it goes to standard error.
  virtual void Notify(std::string_view Text);
  // A file was flushed, closed after writing, renamed or erased. A host whose files live
  // somewhere that must be told (a browser's storage) makes the change last before it
  // returns.
  virtual void FilesChanged() {}
  // The file services took their folder lock (LockFolders), or gave it back. A host whose
  // files are shared some other way too (a browser's tabs) takes that lock as well, and has
  // the folder as stored before it returns.
  virtual void FolderLock(bool Held) { (void)Held; }
  // A file is about to be opened without being made anew: a host whose files are shared
  // some other way too brings it up to date first, where the folder lock does not hold.
  virtual void OpeningFile(std::string_view Path) { (void)Path; }

  // Where the machine writes the tone log, a line for each change of the speaker, from
  // StartPlatform on; empty for none. The host sets it from what the run was given.
  std::string ToneLogPath;
};

// ---- What a host calls ---------------------------------------------------------

// Installs the host and puts the machine into its power-on state: text mode, a blank
// screen in attribute 7, the cursor at (1, 1), StartColor read from under it.
void StartPlatform(Host* H);

// The key queue that hosts fill and ReadKeyCode empties, one code at a time. It holds
// KeyCodeCapacity codes; a host that takes keys from a keyboard keeps to the BIOS's
// type-ahead, TypeAheadKeys keys waiting, and drops a key that finds it full.
inline constexpr int KeyCodeCapacity = 512;
inline constexpr int TypeAheadKeys = 15;
void QueueKeyCode(uint8_t Code);     // one raw code
void QueueKey(uint8_t Ch);           // a character key
void QueueExtendedKey(uint8_t Scan); // a key that gives 0, then its scan code
int KeysQueued();                    // keys (not codes) waiting, as the BIOS counts them
int KeyCodesQueued();

// The key the program asks to be given when the host is asked to close (SetClosingKey);
// 0 for none.
uint8_t ClosingKey();

// Ctrl+Break: set by a host; the program ends with status 255 at its next output or key read.
void RequestBreak();
void CheckBreak();

// The tick count at a moment given in microseconds after the midnight before the start,
// and the first such moment at which the count reaches Count.
uint64_t TickCountAt(uint64_t Micros);
uint64_t FirstMicrosOfTick(uint64_t Count);

// The file services' calls of Host::FilesChanged, Host::FolderLock and Host::OpeningFile.
void NotifyFilesChanged();
void NotifyFolderLock(bool Held);
void NotifyOpeningFile(std::string_view Path);

// Milliseconds since the program started, as the tone log counts them.
uint64_t ElapsedMillis();
// The host's time of day at the start, in microseconds after local midnight.
uint64_t StartTimeOfDayMicros();

// ---- What a host may watch -----------------------------------------------------

// The key services' moments and the end, for whatever a host puts beside the machine to
// follow the session (the recorder, which writes it down). The machine calls only this,
// never the watcher's own code.
class KeyWatcher {
public:
  virtual ~KeyWatcher() = default;
  virtual void OnCodeQueued(uint8_t Code) = 0; // a host queued a code
  virtual void OnLook() = 0;                   // the program looks for a key and none waits
  virtual void OnCodesSeen() = 0;              // the program sees the codes waiting
  virtual void OnBreak() = 0;                  // the program ends by a break
  virtual void OnEnd(uint8_t Status) = 0;      // the program ends with Status, after the host
};
// Installs the one watcher; nullptr for none. It stays across StartPlatform.
void WatchKeys(KeyWatcher* Watcher);

// The program's own two files and the screen's mode, for what a host puts beside the
// machine to follow the session: the recorder writes down the files the session found and
// the changes made to them from outside, a replay lays them out again, the scripted
// console's event log tells what a game read and wrote. The file services call this as the
// game meets the files, by the names below whatever spelling the folder holds: the table
// beside the program (or in the data folder) and the saved game in the current folder.
inline constexpr int OwnFileCount = 2;
inline constexpr const char* OwnFileNames[OwnFileCount] = {"STAVREK.HSC", "STATE.STV"};
enum OwnFileIndex { TableFile = 0, SavedGameFile = 1 };
// The index of Name among OwnFileNames, exactly spelt; -1 for neither.
int OwnFileIndexOf(std::string_view Name);

// The largest file whose bytes the watchers are told (a table can be of any size, and its
// bytes past the table's are never read); a larger one is read and written untold. Its
// bytes in base64 fit a script's line of 64 KiB with room for the line's words.
inline constexpr size_t OwnFileLargest = (64 * 1024 - 64) / 4 * 3;

class FileWatcher {
public:
  virtual ~FileWatcher() = default;
  // Whether the watcher is told bytes at all: they are read for it alone.
  virtual bool WantsBytes() const { return true; }
  // The program is about to open the file to read it: the last moment to change it.
  virtual void OnOpening(int File) { (void)File; }
  // The program read the file: Bytes is the whole file as it was opened (once an open).
  virtual void OnRead(int File, std::string_view Bytes) { (void)File, (void)Bytes; }
  // The program opened the file to read it and found none there.
  virtual void OnMissing(int File) { (void)File; }
  // The program put a whole new file in place; Bytes is all of it.
  virtual void OnWritten(int File, std::string_view Bytes) { (void)File, (void)Bytes; }
  // The program renamed or removed the file: none stands under the name now.
  virtual void OnGone(int File) { (void)File; }
  // The program set video mode Mode.
  virtual void OnMode(uint8_t Mode) { (void)Mode; }
};
// Adds a watcher, told after those added before it; RemoveFileWatcher takes it out again.
void AddFileWatcher(FileWatcher* Watcher);
void RemoveFileWatcher(FileWatcher* Watcher);

// The whole file open on Fd, read from its start without moving its position; false when
// it cannot be read or is larger than OwnFileLargest.
bool ReadWholeFile(int Fd, std::string& Bytes);
// The file's bytes as the program would find it now, from where it would look (a table
// beside an installed program that the data folder lacks included); false when no regular
// file is there, it cannot be read or it is larger than OwnFileLargest.
bool ReadOwnFile(int File, std::string& Bytes);
// Puts Bytes in place as the whole file where the program looks for it, or, for nullptr,
// removes the file there; false, with Error set, when that cannot be done.
bool LayOutOwnFile(int File, const std::string* Bytes, std::string& Error);

// ---- Seams for tests -----------------------------------------------------------

// A seam for tests and fuzzers that run the program in-process: the end of the program
// calls Handler, which must not return (it throws), instead of ending the process.
// nullptr restores the real exit.
using EndHandler = void (*)(uint8_t Status);
void SetEndHandler(EndHandler Handler);
