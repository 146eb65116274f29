// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "server/events.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "pc/cp437.h"
#include "scores/highscores.h"
#include "server/digest.h"

namespace {

std::vector<std::string_view> Words(std::string_view Line) {
  std::vector<std::string_view> W;
  size_t I = 0;
  while (I < Line.size()) {
    while (I < Line.size() && Line[I] == ' ') ++I;
    size_t Start = I;
    while (I < Line.size() && Line[I] != ' ') ++I;
    if (I > Start) W.push_back(Line.substr(Start, I - Start));
  }
  return W;
}

// A table the game reads as its own: 280 bytes or more, and not the older format's
// multiple of 250 bytes.
bool IsTable(const std::string& Bytes) {
  return Bytes.size() >= HighScoreTableSize && Bytes.size() % 250 != 0;
}

bool SameEntry(const HighScoreEntry& A, const HighScoreEntry& B) {
  return A.Score == B.Score && A.NameLength == B.NameLength && A.Level == B.Level &&
         A.Time == B.Time && std::memcmp(A.Name, B.Name, A.NameLength) == 0;
}

RankedGame GameOf(const HighScoreEntry& E, int Place) {
  RankedGame G;
  G.Score = E.Score;
  G.Name = Cp437Text(std::string_view(E.Name, E.NameLength));
  G.Level = E.Level;
  G.Time = E.Time;
  G.Place = Place;
  return G;
}

// The one entry that After holds beyond Before: entered at its place by the game's own
// rule, the entries below it moved down one and the last gone. 0 when it is no such
// entry.
int EnteredPlace(const HighScoreTable& Before, const HighScoreTable& After) {
  int First = 0;
  while (First < 10 && SameEntry(Before[First], After[First])) ++First;
  if (First == 10) return 0;
  for (int i = First + 1; i < 10; ++i) {
    if (!SameEntry(After[i], Before[i - 1])) return 0;
  }
  if (PlaceInTable(Before, After[First].Score) != First + 1) return 0;
  return First + 1;
}

} // namespace

std::string Cp437Text(std::string_view Bytes) {
  std::string S;
  for (char C : Bytes) AppendUtf8(S, Cp437ToUnicode[static_cast<unsigned char>(C)]);
  return S;
}

ReplayResults ReadEvents(std::string_view Log, std::string_view ClockLine) {
  ReplayResults R;
  std::string Table;              // the table as the replay last read or wrote it
  std::set<std::string> OwnSaves; // every saved game the replay wrote
  bool InGame = false, FromOutside = false;
  size_t At = 0;
  while (At < Log.size()) {
    // A last line without its line feed is read as it stands: whatever a cut could leave
    // of it (a shorter file, another mode) enters nothing that the whole line would not.
    size_t End = std::min(Log.find('\n', At), Log.size());
    std::string_view Line = Log.substr(At, End - At);
    std::string_view Through = Log.substr(0, std::min(End + 1, Log.size()));
    At = End + 1;
    std::vector<std::string_view> W = Words(Line);
    if (W.size() < 2) {
      R.Readable = false;
      return R;
    }
    if (W[1] == "mode") {
      if (W.size() != 3) R.Readable = false;
      if (W.size() == 3 && W[2] == "19") {
        InGame = true;
        FromOutside = false;
      }
      continue;
    }
    if (W[1] != "read" && W[1] != "write") continue; // outside lines, and what may come
    if (W.size() < 3 || W.size() > 4) {
      R.Readable = false;
      return R;
    }
    std::optional<std::string> Bytes = FromBase64(W.size() == 4 ? W[3] : std::string_view());
    if (!Bytes) {
      R.Readable = false;
      return R;
    }
    bool Save = W[2] == "STATE.STV", Scores = W[2] == "STAVREK.HSC";
    if (Save && W[1] == "write") OwnSaves.insert(*Bytes);
    if (Save && W[1] == "read" && InGame && !OwnSaves.count(*Bytes)) FromOutside = true;
    if (!Scores || !IsTable(*Bytes)) continue;
    if (W[1] == "write" && InGame && IsTable(Table)) {
      HighScoreTable Before, After;
      DecodeHighScoreTable(reinterpret_cast<const uint8_t*>(Table.data()), Before);
      DecodeHighScoreTable(reinterpret_cast<const uint8_t*>(Bytes->data()), After);
      int Place = EnteredPlace(Before, After);
      if (Place == 0) {
        ++R.Unclear;
      } else if (FromOutside) {
        ++R.FromOutsideSaves;
      } else {
        RankedGame G = GameOf(After[Place - 1], Place);
        // Replays are the same every time: the same start and the same log up to this
        // entry is the same game, in whichever recording it came.
        G.Game = Sha256Hex(std::string(ClockLine) + "\n" + std::string(Through));
        R.Games.push_back(std::move(G));
      }
    }
    Table = *Bytes;
  }
  return R;
}

ReplayResults ReadFinalTable(std::string_view Bytes, std::string_view ClockLine) {
  ReplayResults R;
  if (Bytes.empty()) return R; // the program never came to write its table
  std::string Whole(Bytes);
  if (!IsTable(Whole)) {
    R.Readable = false;
    return R;
  }
  HighScoreTable Table;
  DecodeHighScoreTable(reinterpret_cast<const uint8_t*>(Whole.data()), Table);
  for (int i = 0; i < 10; ++i) {
    const HighScoreEntry& E = Table[i];
    // A game ranks only with more points than an entry of the default table, and at a
    // level it can be played at.
    if (E.Score <= 0 || E.Level < 1 || E.Level > 6) continue;
    RankedGame G = GameOf(E, i + 1);
    G.Game = Sha256Hex(std::string(ClockLine) + "\nfinal table entry\n" +
                       Whole.substr(static_cast<size_t>(28 * i), 28));
    R.Games.push_back(std::move(G));
  }
  return R;
}
