// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// A host for fuzz targets: virtual time, no keys, no screen, and an end of the program
// that unwinds back to the target instead of leaving the process.
#pragma once

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "pc/host.h"

struct ProgramEnded {
  uint8_t Status;
};

class FuzzHost final : public Host {
public:
  uint64_t Now = 0;
  uint64_t ElapsedMicros() override { return Now; }
  uint64_t StartTimeOfDayMicros() override { return 12ull * 3600 * 1000000; }
  void PollKeys() override { Now += 1000; }
  void WaitForKey() override { throw ProgramEnded{255}; }
  void Sleep(uint32_t Ms) override { Now += uint64_t(Ms) * 1000; }
  void SpeakerChanged(uint16_t) override {}
  void Ending(uint8_t, bool) override {}
};

[[noreturn]] inline void ThrowProgramEnded(uint8_t Status) {
  throw ProgramEnded{Status};
}

// Puts the virtual PC on a fuzz host whose program ends unwind as ProgramEnded.
inline void StartFuzzMachine() {
  static FuzzHost Machine;
  Machine.Now = 0;
  SetEndHandler(ThrowProgramEnded);
  StartPlatform(&Machine);
}

// The folder of this fuzzer process alone, made empty at its first use: work-<pid>/ in
// $STAVREK_FUZZ_WORK when that is set, else in the current folder. libFuzzer's -jobs and
// -workers run many processes of one target side by side, and files of fixed names
// shared between them would change under each other's feet. A run that must take the
// same paths every time (STAVREK_FUZZ_SAME=1, one process) works in work/: a name that
// changes with the process would change what the target compares, and with it the inputs
// libFuzzer goes on to try.
inline const std::string& WorkerFolder() {
  static const std::string Folder = [] {
    const char* Base = std::getenv("STAVREK_FUZZ_WORK");
    const char* Same = std::getenv("STAVREK_FUZZ_SAME");
    std::filesystem::path Root =
        Base && *Base ? std::filesystem::path(Base) : std::filesystem::current_path();
    std::filesystem::path Dir =
        Root / (Same && *Same == '1' ? std::string("work") : "work-" + std::to_string(getpid()));
    std::error_code Ignored;
    std::filesystem::remove_all(Dir, Ignored);
    std::filesystem::create_directories(Dir);
    return std::filesystem::absolute(Dir).string() + "/";
  }();
  return Folder;
}

// Runs a scope in the folder Dir and then back where it was: libFuzzer keeps its corpus
// and its findings under names relative to the folder it was started in.
class InFolder {
public:
  explicit InFolder(const std::string& Dir) : Back(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (Back < 0 || chdir(Dir.c_str()) != 0) __builtin_trap();
  }
  ~InFolder() {
    if (fchdir(Back) != 0) __builtin_trap();
    close(Back);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

private:
  int Back;
};

// The game's own lines on standard error (the run-time error report, notes about kept
// files) would fill the logs of long runs with millions of lines: while one is quiet they
// go nowhere. Sanitizer reports and FuzzFailed still reach the real standard error.
inline int RealStderr() {
  static const int Fd = [] {
    int Copy = fcntl(2, F_DUPFD_CLOEXEC, 3);
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(Copy)));
    return Copy;
  }();
  return Fd;
}

class QuietStderr {
public:
  QuietStderr() {
    static const int Null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    RealStderr();
    dup2(Null, 2);
  }
  ~QuietStderr() { dup2(RealStderr(), 2); }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;
};

// A broken promise: standard error back, for libFuzzer's account of the input, then the
// crash that libFuzzer saves the input for.
[[noreturn]] inline void FuzzFailed() {
  dup2(RealStderr(), 2);
  __builtin_trap();
}
