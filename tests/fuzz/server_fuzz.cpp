// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Fuzzes what the shared Hall of Fame's server reads of anyone's input: the recording
// sent, up to the first NUL byte, is held to the lines a recording may hold, and the rest
// is read as a replay's event log. Neither may crash it; a recording let through holds
// only the lines allowed, each result of a log is one entry of a table at its place, and
// no name can put markup into the page.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/events.h"
#include "server/pages.h"
#include "server/recording.h"

namespace {

void Require(bool Condition) {
  if (!Condition) std::abort();
}

std::string Upper(std::string_view S) {
  std::string U(S);
  for (char& C : U) {
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  }
  return U;
}

// The first word of each line that counts, as the console reads it.
void OnlyAllowedLines(std::string_view Text) {
  size_t At = 0;
  while (At < Text.size()) {
    size_t End = Text.find('\n', At);
    if (End == std::string_view::npos) End = Text.size();
    std::string_view Line = Text.substr(At, End - At);
    At = End + 1;
    size_t First = Line.find_first_not_of(" \t");
    if (First == std::string_view::npos || Line[First] == '#') continue;
    size_t Last = Line.find_first_of(" \t\r", First);
    std::string Word =
        Upper(Line.substr(First, Last == std::string_view::npos ? Last : Last - First));
    if (Word.empty()) continue; // a line of carriage returns alone
    Require(Word == "CLOCK" || Word == "FILE" || Word == "OUTSIDE" || Word == "WAIT" ||
            Word == "CODE" || Word == "BREAK");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string_view Input(reinterpret_cast<const char*>(Data), Size);
  size_t Nul = Input.find('\0');
  std::string_view Recording = Input.substr(0, Nul);
  std::string_view Log = Nul == std::string_view::npos ? std::string_view() : Input.substr(Nul + 1);

  RecordingCheck Check = CheckRecording(Recording, ReplayBounds{});
  if (Check.Ok) {
    OnlyAllowedLines(Recording);
    Require(!Check.ClockLine.empty());
  } else {
    Require(!Check.Error.empty());
  }

  ReplayResults Results = ReadEvents(Log, "clock 12:00:00.00");
  for (const RankedGame& G : Results.Games) {
    Require(G.Place >= 1 && G.Place <= 10);
    Require(G.Game.size() == 64);
    Entry E;
    E.Name = G.Name;
    E.Link = "x";
    std::string Page = HallPage({E}, 0, 0, false, "/play/");
    std::string Shown = EscapeHtml(G.Name);
    Require(Shown.find_first_of("<>\"'") == std::string::npos);
    Require(Page.find(Shown) != std::string::npos);
  }
  return 0;
}
