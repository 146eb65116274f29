// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "platform/recorder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/host.h"

namespace {

FILE* Recording;
bool HeaderWritten;
bool Looking;                // the program has looked for a key since the last batch
uint64_t LookMs;             // when it first looked
std::vector<uint8_t> Queued; // codes queued since the last batch was written
std::string BreakCause;      // a comment for the break line

void Flush() {
  std::fflush(Recording);
}

// The clock line is written with the first line after it, not at the start: a script
// being recorded may itself set the clock with its first line, which the console reads
// only when the program first looks for a key.
void WriteHeader() {
  if (HeaderWritten) return;
  HeaderWritten = true;
  uint64_t Hundredths = StartTimeOfDayMicros() / 10000;
  std::fprintf(Recording, "clock %02u:%02u:%02u.%02u\n", unsigned(Hundredths / 360000 % 24),
               unsigned(Hundredths / 6000 % 60), unsigned(Hundredths / 100 % 60),
               unsigned(Hundredths % 100));
}

// The wait from the program's first look for this line to now, when it is seen.
void WriteWait() {
  WriteHeader();
  uint64_t Ms = Looking ? ElapsedMillis() - LookMs : 0;
  if (Ms != 0) std::fprintf(Recording, "wait %llums\n", static_cast<unsigned long long>(Ms));
  Looking = false;
}

} // namespace

bool StartRecording(const char* Path, std::string& Error) {
  Recording = std::fopen(Path, "w");
  if (!Recording) {
    Error = std::strerror(errno);
    return false;
  }
  HeaderWritten = false;
  Looking = false;
  Queued.clear();
  BreakCause.clear();
  return true;
}

void RecordCodeQueued(uint8_t Code) {
  if (Recording) Queued.push_back(Code);
}

void RecordLook() {
  if (!Recording || Looking) return;
  Looking = true;
  LookMs = ElapsedMillis();
}

void RecordCodesSeen() {
  if (!Recording || Queued.empty()) return;
  WriteWait();
  std::fputs("code", Recording);
  for (uint8_t Code : Queued) std::fprintf(Recording, " %u", unsigned(Code));
  std::fputc('\n', Recording);
  Queued.clear();
  Flush();
}

void RecordBreakCause(const char* Why) {
  BreakCause = Why;
}

void RecordPicture(const std::string& Name) {
  if (!Recording) return;
  bool WasLooking = Looking;
  WriteWait();
  std::fprintf(Recording, "# picture %s\n", Name.c_str());
  Flush();
  // The program still looks for the same key: the next wait counts from here.
  Looking = WasLooking;
  LookMs = ElapsedMillis();
}

void RecordBreak() {
  if (!Recording) return;
  WriteWait();
  if (!BreakCause.empty()) std::fprintf(Recording, "# %s\n", BreakCause.c_str());
  std::fputs("break\n", Recording);
  Flush();
}

void RecordEnd(uint8_t Status) {
  if (!Recording) return;
  // The time the program went on looking for a key before it ended, so that a replay
  // ends at the same moment.
  WriteWait();
  std::fprintf(Recording, "# the end: status %u\n", unsigned(Status));
  std::fclose(Recording);
  Recording = nullptr;
}
