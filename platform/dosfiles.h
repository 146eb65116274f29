// The DOS file services on the host's files: bound names, record-sized reads and
// writes, the pending error code and the run-time error report.
//
// Every operation is strict unless its caller passes Tested: after a strict operation a
// pending IoError ends the program with the run-time error report. A tested operation
// leaves the code for TakeIoError.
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

// The program file's path. Where its own directory cannot be written (an installed
// copy), the path stands in the user's data folder for the game instead, so that the
// files kept beside the program go there.
std::string ProgramPath();
// The directory part of Path: everything up to and including the last "/", "\" or ":".
std::string SplitPath(std::string_view Path);

void BindFile(FileRef& F, std::string_view Name);
void OpenFile(FileRef& F, uint16_t RecordSize, IoCheck Check = Strict);
void CreateFile(FileRef& F, uint16_t RecordSize, IoCheck Check = Strict);
void ReadRecord(FileRef& F, void* Buffer, IoCheck Check = Strict);
void WriteRecord(FileRef& F, const void* Buffer, IoCheck Check = Strict);
void ReadBlock(FileRef& F, void* Buffer, uint32_t Count, IoCheck Check = Strict);
void WriteBlock(FileRef& F, const void* Buffer, uint32_t Count, IoCheck Check = Strict);
uint32_t FileSizeInRecords(FileRef& F, IoCheck Check = Strict);
void CloseFile(FileRef& F, IoCheck Check = Strict);
void RenameFile(FileRef& F, std::string_view NewName, IoCheck Check = Strict);
void EraseFile(FileRef& F, IoCheck Check = Strict);
void SetFileAttributes(FileRef& F, uint8_t Attributes);
uint8_t TakeIoError();

// Beyond DOS, for keeping files whole:
// FlushFile makes what was written to the open F durable on the disk.
void FlushFile(FileRef& F, IoCheck Check = Strict);
// ReplaceFile renames the closed F over Target in one step, replacing it unless it is
// read-only; on success F is bound to Target.
void ReplaceFile(FileRef& F, std::string_view Target, IoCheck Check = Strict);
// Whether a file of that name exists (matched case-insensitively, as every name is).
bool FileExists(std::string_view Name);

// A seam for tests only: the Nth file operation from now (1 = the next) fails with
// Code and does nothing else. 0 turns it off. FileOperationCount counts the operations.
void InjectFileFault(uint32_t Nth, uint8_t Code);
extern uint32_t FileOperationCount;
