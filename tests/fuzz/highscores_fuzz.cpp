// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Fuzzes reading and upgrading the high-score file at start-up: any bytes as
// STAVREK.HSC, with or without a leftover STAVREK.$$$. The program must always start,
// leave a whole table on disk that the next start reads back the same, and keep any
// readable table it was given.
//
// The program's folder is this process's own, so that many of them can run at once.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "pc/dosfiles.h"
#include "scores/highscores.h"
#include "tests/fuzz/fuzz_host.h"

namespace {

const std::string& Dir() {
  return WorkerFolder();
}

void Put(const std::string& Name, const uint8_t* Data, size_t Size) {
  if (FILE* F = std::fopen((Dir() + Name).c_str(), "wb")) {
    std::fwrite(Data, 1, Size, F);
    std::fclose(F);
  }
}

std::string Get(const std::string& Name) {
  std::ifstream In(Dir() + Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

int32_t ScoreAt(const std::string& Bytes, size_t At) {
  uint32_t V = 0;
  for (int i = 0; i < 4; ++i) V |= uint32_t(uint8_t(Bytes[At + i])) << (8 * i);
  return static_cast<int32_t>(V);
}

void Start() {
  StartFuzzMachine();
  try {
    OpenHighScoreFile();
  } catch (const ProgramEnded&) {
    FuzzFailed(); // no state of these files may stop the program from starting
  }
  CloseFile(HighScoreFile, Tested);
  TakeIoError();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetProgramPathForTests(Dir() + "stavrek");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 3) return 0;
  QuietStderr Quiet;
  bool Leftover = Data[0] & 1;
  size_t Split = std::min<size_t>(Size - 3, size_t(Data[1]) | size_t(Data[2]) << 8);
  const uint8_t* Hsc = Data + 3;
  for (const char* Name : {"STAVREK.HSC", "STAVREK.$$$", "STAVREK.BAD"}) {
    std::remove((Dir() + Name).c_str());
  }
  Put("STAVREK.HSC", Hsc, Split);
  if (Leftover) Put("STAVREK.$$$", Hsc + Split, Size - 3 - Split);

  Start();
  std::string After = Get("STAVREK.HSC");
  if (After.size() < 280 || access((Dir() + "STAVREK.$$$").c_str(), F_OK) == 0) FuzzFailed();
  for (int i = 0; i < 10; ++i) {
    if (HighScores[i].Score != ScoreAt(After, 28 * size_t(i))) FuzzFailed();
    if (HighScores[i].NameLength > 20) FuzzFailed();
  }
  // A whole current table given without a leftover is kept as it was.
  if (!Leftover && Split >= 280 && Split % 250 != 0 && std::memcmp(After.data(), Hsc, 280) != 0) {
    FuzzFailed();
  }
  // An older table given alone converts with its scores in place.
  if (!Leftover && Split >= 250 && Split % 250 == 0) {
    for (int i = 0; i < 10; ++i) {
      std::string Old(reinterpret_cast<const char*>(Hsc), 250);
      if (HighScores[i].Score != ScoreAt(Old, 25 * size_t(i)) || HighScores[i].Level != 0) {
        FuzzFailed();
      }
    }
  }

  HighScoreEntry First[10];
  std::memcpy(First, HighScores, sizeof First);
  Start(); // the next start reads the same table and changes nothing
  if (Get("STAVREK.HSC") != After) FuzzFailed();
  for (int i = 0; i < 10; ++i) {
    if (HighScores[i].Score != First[i].Score || HighScores[i].NameLength != First[i].NameLength ||
        std::memcmp(HighScores[i].Name, First[i].Name, First[i].NameLength) != 0 ||
        HighScores[i].Level != First[i].Level || HighScores[i].Time != First[i].Time) {
      FuzzFailed();
    }
  }
  return 0;
}
