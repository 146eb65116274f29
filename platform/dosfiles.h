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
#include <string>
#include <string_view>

struct FileRef {
  std::string Name;          // the bound name, "/" standing for DOS's "\"
  bool Open = false;         // whether a host file is open
  int Handle = -1;           // the host's descriptor while Open
  uint16_t RecordSize = 128; // bytes per record
  bool Writable = false;     // opened for writing
};

enum IoCheck { Strict, Tested };

extern uint8_t FileOpenMode; // access mode of OpenFile: 0 read only, 2 read/write
extern uint8_t IoError;      // code of the last failed file operation, 0 = none

// DOS error numbers used by the program and its report.
inline constexpr uint8_t ErrFileNotFound = 2;
inline constexpr uint8_t ErrPathNotFound = 3;
inline constexpr uint8_t ErrTooManyOpenFiles = 4;
inline constexpr uint8_t ErrAccessDenied = 5;
inline constexpr uint8_t ErrDiskRead = 100;
inline constexpr uint8_t ErrDiskWrite = 101;
inline constexpr uint8_t ErrFileNotOpen = 103;
inline constexpr uint8_t ErrWriteProtected = 150;
inline constexpr uint8_t ErrDriveNotReady = 152;
inline constexpr uint8_t ErrHardwareFailure = 162;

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
// that name leads to (the player's choice of where the file lives); empty for a link
// that leads nowhere, which is never written through.
std::string WriteTargetOf(std::string_view Name);

void BindFile(FileRef& F, std::string_view Name);
void OpenFile(FileRef& F, uint16_t RecordSize, IoCheck Check = Strict);
void CreateFile(FileRef& F, uint16_t RecordSize, IoCheck Check = Strict);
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

// Beyond DOS, for keeping files whole:
// CreateNewFile creates the bound name as a new file of our own, open read/write: a
// leftover of that name (a file, or a link, which goes and not what it leads to) is
// removed first, and nothing is ever written through a link. A leftover that another
// link in the folder leads to is the player's: it stays, and the create fails.
void CreateNewFile(FileRef& F, uint16_t RecordSize, IoCheck Check = Strict);
// FlushFile makes what was written to the open F durable on the disk.
void FlushFile(FileRef& F, IoCheck Check = Strict);
// ReplaceFile renames the closed F over WriteTargetOf(Target) in one step, refusing a
// target that is read-only, not a regular file or a link that leads nowhere. The file
// takes the replaced one's permission bits, and the folder is flushed. On success F is
// bound to Target. F must stand in the target's folder.
void ReplaceFile(FileRef& F, std::string_view Target, IoCheck Check = Strict);
// Whether anything of exactly that name exists, and whether it is (or leads to) a
// regular file.
bool FileExists(std::string_view Name);
bool IsRegularFile(std::string_view Name);
// Whether Name is itself a regular file, not a link to one.
bool IsPlainFile(std::string_view Name);
// Whether another symbolic link in Name's folder leads to the file Name stands for.
bool IsLinkedTo(std::string_view Name);
// Whether the names A and B lead to one and the same file.
bool SameFile(std::string_view A, std::string_view B);
// The last change of the file Name, in seconds; 0 when there is none.
int64_t FileChangedAt(std::string_view Name);

// An exclusive lock on the folder Dir among copies of the game, so that two of them
// never rewrite its files at the same moment. A copy that holds it for long is waited
// for a few seconds at most; then the program goes on without it.
void LockFolder(std::string_view Dir);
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
