// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The DOS file services on the host's files: bound names, record-sized reads and
// writes, the pending error code and the run-time error report.
//
// Every operation is strict unless its caller passes Tested: after a strict operation a
// pending IoError ends the program with the run-time error report. A tested operation
// leaves the code for TakeIoError.
//
// Names are used exactly as given. DOS matched names without regard to case, so a caller
// that owns one of the game's names looks it up once with ResolveName and then uses the
// spelling found for every operation: the file read is the file written, and a file of
// another spelling is never touched. Only regular files (or links to them) are opened:
// a folder, pipe, device or socket under a name is refused at once, never waited on.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "pc/doserrors.h"
#include "pc/filewalk.h"

struct FileRef {
  std::string Name;          // the bound name, "/" standing for DOS's "\"
  bool Open = false;         // whether a host file is open
  int Handle = -1;           // the host's descriptor while Open
  uint16_t RecordSize = 128; // bytes per record
  bool Writable = false;     // opened for writing
  Folder In;                 // while Open: the folder the walk found the file in
  std::string Leaf;          // its name there; empty for a new file that has none yet
};

enum IoCheck { Strict, Tested };

extern uint8_t FileOpenMode; // access mode of OpenFile: 0 read only, 2 read/write
extern uint8_t IoError;      // code of the last failed file operation (doserrors.h), 0 = none

// The program file's path. Where its own folder cannot be written for any reason (an
// installed copy, a read-only file system), the path stands in the user's data folder
// for the game instead ($XDG_DATA_HOME/stavrek/, else ~/.local/share/stavrek/, made when
// missing), so that the files kept beside the program go there.
std::string ProgramPath();
// The program's own folder when ProgramPath stands in the data folder instead; empty
// otherwise.
std::string ReadOnlyProgramDir();
// The directory part of Path: everything up to and including the last "/", "\" or ":".
std::string SplitPath(std::string_view Path);

// The spelling of Name that the folder holds: Name itself when it is there, else the
// first of the names that differ from it only in case, in byte order (so upper case
// comes before lower case); Name as given when there is none.
std::string ResolveName(std::string_view Name);
// The file that a write of Name replaces: Name itself, or the file a symbolic link of
// that name leads to (the player's choice of where the file lives). Empty for a link that
// leads nowhere, which is never written through (Refused gets ErrPathNotFound), and for a
// link anywhere on the way that is another user's (ErrAccessDenied).
std::string WriteTargetOf(std::string_view Name, uint8_t* Refused = nullptr);
// Whether a change may follow the symbolic link Link: the kernel's rule for links in
// shared folders, that a link is followed only for its owner or for the owner of the
// folder it stands in. True for anything that is not a link.
bool LinkIsFollowable(std::string_view Link);

void BindFile(FileRef& F, std::string_view Name);
void OpenFile(FileRef& F, uint16_t RecordSize, IoCheck Check = Strict);
void CreateFile(FileRef& F, uint16_t RecordSize, IoCheck Check = Strict);
// Opens F for reading only through the links a change may follow: the file that a write
// of F's name then replaces, whose bytes may go into the new one.
void OpenFileToReplace(FileRef& F, uint16_t RecordSize, IoCheck Check = Strict);
void ReadRecord(FileRef& F, void* Buffer, IoCheck Check = Strict);
void WriteRecord(FileRef& F, const void* Buffer, IoCheck Check = Strict);
void ReadBlock(FileRef& F, void* Buffer, uint32_t Count, IoCheck Check = Strict);
void WriteBlock(FileRef& F, const void* Buffer, uint32_t Count, IoCheck Check = Strict);
uint64_t FileSizeInRecords(FileRef& F, IoCheck Check = Strict);
void CloseFile(FileRef& F, IoCheck Check = Strict);
void RenameFile(FileRef& F, std::string_view NewName, IoCheck Check = Strict);
void EraseFile(FileRef& F, IoCheck Check = Strict);
void SetFileAttributes(FileRef& F, uint8_t Attributes);
uint8_t TakeIoError();
// The cause of the last failure in words ("disk full", "read-only folder", ...), kept
// after TakeIoError: the reason a report gives.
const std::string& IoCause();

// Beyond DOS, for keeping files whole:
// CreateNewFile makes a new file of our own in the folder of the bound passing name, open
// read/write: one without a name until ReplaceFile puts it in place where the system
// can, else under a name beside it that no one can foresee (the passing name with ten
// random letters before its extension). Leftovers of ours under the passing name, its
// stand-ins ending in 1 to 9 and the random names go first (RemoveLeftover), but for
// those on the way of Avoid, the file to be replaced.
void CreateNewFile(FileRef& F, uint16_t RecordSize, IoCheck Check = Strict,
                   std::string_view Avoid = {});
// Removes the leftover passing files and links of ours beside Passing (its folder's
// passing names as above), but those on the way of Avoid or of the program's own files
// (OwnFilePath).
void RemoveLeftovers(std::string_view Passing, std::string_view Avoid = {});
// Whether the folder of Passing holds anything under its passing names that
// RemoveLeftovers would look at.
bool HasLeftovers(std::string_view Passing);
// Removes a leftover passing file or link of that name; false where something stands
// there that is not ours to remove (another user's, a folder, a pipe, a file or link that
// another link in its folder leads to or through). True when there is nothing.
bool RemoveLeftover(std::string_view Name);
// Removes the file or link Name whose file another name keeps, even where another link
// leads to it: only the name goes, as it would in a rename elsewhere. False where
// something else stands there.
bool RemoveSecondName(std::string_view Name);
// Whether Name stands for the very file or link that Path names, or for one that Path's
// links pass through or lead to, hop by hop, in whatever folder.
bool IsOnTheWay(std::string_view Name, std::string_view Path);
// FlushFile makes what was written to the open F durable on the disk.
void FlushFile(FileRef& F, IoCheck Check = Strict);
// ReplaceFile renames F over WriteTargetOf(Target) in one step, refusing a target that is
// read-only, not a regular file, another user's link or a link that leads nowhere. An open
// F is the new file just written: it takes the replaced one's permission bits, and after
// the rename the target must hold the very file F has open, else the name was swapped
// under the game and ErrAccessDenied is pending; it stays open. A closed F is a file set
// aside, moved as it is. The folder is flushed; on success F is bound to Target. F must
// stand in the target's folder.
void ReplaceFile(FileRef& F, std::string_view Target, IoCheck Check = Strict);
// Moves the open From into To (closed first), at position 0 with RecordSize; From is left
// closed.
void KeepOpenAs(FileRef& From, FileRef& To, uint16_t RecordSize);
// Where the program looks for its own file File (an index of OwnFileNames in host.h): the
// table beside the program, the saved game in the current folder, in the spelling the
// folder holds.
std::string OwnFilePath(int File);
// Whether anything of exactly that name exists, and whether it is (or leads to) a
// regular file.
bool FileExists(std::string_view Name);
bool IsRegularFile(std::string_view Name);
// Whether Name is (or leads to) a regular file that is read-only.
bool IsReadOnlyFile(std::string_view Name);
// Whether Name is itself a regular file, not a link to one.
bool IsPlainFile(std::string_view Name);
// Whether another symbolic link in Name's folder leads to Name or through it.
bool IsLinkedTo(std::string_view Name);
// Where the file Name (through the links a change may follow) stands in a folder that lets
// only its owner replace it, or is another user's that the player may not write: the
// words that say whose it is and why; "" where the player may replace it.
std::string WhyNotReplaceableFile(std::string_view Name);
// What tells one state of the file Name (links followed) from another: its device, inode,
// size and times; empty where there is none.
std::string FileStamp(std::string_view Name);
// Whether the names A and B lead to one and the same file.
bool SameFile(std::string_view A, std::string_view B);
// When the game set the file Name aside (MarkKept), in nanoseconds; 0 when there is none.
int64_t FileKeptAt(std::string_view Name);
void MarkKept(std::string_view Name);

// Exclusive locks on the folders Dirs among copies of the game, so that two of them never
// rewrite their files at the same moment: the folders where File is written, after links
// are resolved. Each is a write lock on the lock file STAVREK.LCK in the folder, opened
// for writing, so only a user who may change the folder's files can hold it. Waited for
// as long as it takes; after a second the player is told that another copy is writing
// File, and a break ends the wait. A lock file that cannot be used is told, and the write
// goes on without that lock.
void LockFolders(std::initializer_list<std::string_view> Dirs, std::string_view File);
void UnlockFolder();

// A seam for tests only: the Nth file operation from now (1 = the next) fails with
// Code and does nothing else. 0 turns it off. FileOperationCount counts the operations.
void InjectFileFault(uint32_t Nth, uint8_t Code);
extern uint32_t FileOperationCount;
// A seam for tests and fuzzers only: ProgramPath gives Path from now on, as if the
// program file lay there, and ReadOnlyProgramDir gives nothing; an empty Path goes back
// to the program's own file. Many copies of a fuzzer then each keep their files in a
// folder of their own.
void SetProgramPathForTests(std::string_view Path);
