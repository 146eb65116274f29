// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// A monkey on the scripted console: long runs of random keys over every screen, from
// fixed seeds so that every run of the suite sends the same keys, with the player's files
// checked all along. Whatever is pressed, the program must end only when the keys run
// out or the player quits, and must never damage or lose the high-score table or the
// saved game.
//
// Each seed plays in a folder of its own, in runs of a few hundred keys, each a fresh
// start of the program, so that the table and the saved game carry over from run to run.
// The keys go to the program through a named pipe a few at a time, each batch followed
// by a state and a cells dump (a "mark"). The console reads a line only once every key
// before it has been read, so a mark proves that the keys before it were taken; it also
// shows the screen the program is waiting on, and the files are checked there while the
// program runs. Only keys before the last mark reached are counted.
//
// The keys are chosen for the screen the program is on, from a small model of its
// screens, set from each mark and fed with the very codes sent. Between marks it cannot
// know everything (a game that ends because the board is full, a score that earns no
// place), so keys meant for one screen land on another at times: that is part of the test.
//
// STAVREK_MONKEY_KEYS sets the number of keys in all (for slow builds); 100000 by default,
// 25000 under the sanitizers.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <initializer_list>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "hosts/script_keys.h"
#include "pc/cp437.h"
#include "pc/scancodes.h"
#include "tests/support/harness.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Keys as the script names them and as the program reads them ---------------------

// One script line of keys.
struct Press {
  std::string Line;
  Bytes Codes;  // the codes the program reads from it, in order
  int Keys = 1; // the key presses it stands for
};

Press Named(const std::string& Name) {
  for (const ScriptKey& K : ScriptKeys) {
    if (Name == K.Name) {
      return {"key " + Name, K.Code ? Bytes{K.Code} : Bytes{KeyExtended, K.Scan}};
    }
  }
  if (Name.size() == 5 && Name.compare(0, 4, "ALT+") == 0) {
    return {"key " + Name, {KeyExtended, LetterScan[Name[4] - 'A']}};
  }
  int F = std::atoi(Name.c_str() + 1); // F1 to F10
  return {"key " + Name, {KeyExtended, static_cast<uint8_t>(ScanF1 - 1 + F)}};
}

// A key that stands for its character: printable ASCII but the blank.
Press Char(char C) {
  return {std::string("key ") + C, {static_cast<uint8_t>(C)}};
}

Press Codes(const Bytes& List) {
  Press P{"code", List, 0};
  for (size_t i = 0; i < List.size(); ++i) {
    P.Line += " " + std::to_string(List[i]);
    // A 0 and the code after it are one extended key.
    if (List[i] == 0 && i + 1 < List.size()) {
      P.Line += " " + std::to_string(List[++i]);
    }
    ++P.Keys;
  }
  return P;
}

// Characters of code page 437 typed as UTF-8, one key each.
Press Typed(const Bytes& Codes) {
  Press P{"type ", Codes, static_cast<int>(Codes.size())};
  for (uint8_t C : Codes) AppendUtf8(P.Line, Cp437ToUnicode[C]);
  return P;
}

// ---- What the program is believed to be doing ----------------------------------------

enum Screen { Menu, Play, Name, LevelStrip, SoundQuestion, TimerQuestion, AnyKey, Gone };

// The screens' key handling, fed with every code sent and set again at every mark. Between
// marks it takes every game's end for a place in the table, and knows of no end but ESC
// and the block timer.
struct Model {
  Screen At = Menu;
  int Choice = 1;
  bool SecondCode = false; // a 0 was read and the next code stands for the key
  bool TimerOn = false;
  int64_t BlockMs = 0; // how long the block in hand has waited
  bool NewBlock = true;

  void Feed(uint8_t C) {
    if (At == SoundQuestion || At == TimerQuestion || At == AnyKey) return Single(C);
    if (!SecondCode && C == KeyExtended) {
      SecondCode = true;
      return;
    }
    SecondCode = false;
    switch (At) {
    case Menu:
      if (C == ScanUp) Choice = Choice == 1 ? 5 : Choice - 1;
      if (C == ScanDown) Choice = Choice == 5 ? 1 : Choice + 1;
      if (C == KeyEsc) At = Gone;
      if (C == KeyEnter) {
        const Screen Item[] = {Play, LevelStrip, AnyKey, AnyKey, Gone};
        At = Item[Choice - 1];
        BlockMs = 0;
        NewBlock = true;
      }
      break;
    case Play:
      if (C == KeyEnter) {
        BlockMs = 0;
        NewBlock = true;
      }
      if (C == ScanAltS) Waited(250); // the save's tone
      if (C == ScanAltL) Waited(200); // the load's tone
      if (C == KeyEsc) At = Name;
      break;
    case Name:
      if (C == KeyEnter || C == KeyEsc) At = Menu;
      break;
    case LevelStrip:
      if (C == KeyEnter || C == KeyEsc) At = SoundQuestion;
      break;
    default: break;
    }
  }

  // The questions and the any-key screens read one code at a time.
  void Single(uint8_t C) {
    int U = C >= 'a' && C <= 'z' ? C - 32 : C;
    if (At == AnyKey) {
      At = Menu;
    } else if (U == KeyEnter || U == KeyEsc || U == 'Y' || U == 'N') {
      if (At == TimerQuestion && U == 'Y') TimerOn = true;
      if (At == TimerQuestion && U == 'N') TimerOn = false;
      At = At == SoundQuestion ? TimerQuestion : Menu;
    }
  }

  void Waited(int64_t Ms) {
    if (At != Play) return;
    BlockMs += Ms;
    if (TimerOn && BlockMs >= 9500) At = Name;
  }
};

// ---- The monkey -----------------------------------------------------------------------

struct Segment {
  std::string Lines;
  int Keys = 0;
  bool Break = false;   // it ends in a Ctrl+Break
  bool MaySave = false; // one of its codes is ALT+S's, a save in play
};

class Monkey {
public:
  explicit Monkey(uint32_t Seed) : Rng(Seed) {}

  // A fresh start of the program: the menu, item 1, the timer off.
  void Restart() {
    M = Model{};
    Was = Gone;
    Goal = 0;
    Left = -1;
  }

  // What a mark showed: the screen, and for the menu its highlight and for the timer
  // question the option's value.
  void Saw(Screen At, int Choice, int TimerOn) {
    if (At != M.At) {
      M.At = At;
      M.SecondCode = false;
      M.NewBlock = true;
      M.BlockMs = 0;
    }
    if (Choice) M.Choice = Choice;
    if (TimerOn >= 0) M.TimerOn = TimerOn;
  }

  // Whether the keys so far have ended the program.
  bool Ended() const { return M.At == Gone; }

  int Below(int N) { return static_cast<int>(Rng() % static_cast<uint32_t>(N)); }

  // Some keys, at most about Keys of them, for the screens the program is believed to go
  // through. They stop early where the next mark shows most: at a new screen, and now and
  // then after a block is put down, which may have filled the top-left corner.
  Segment Next(int Keys) {
    Segment S;
    while (S.Keys < Keys && !Ended()) {
      Screen Before = M.At;
      if (Chance(0.03)) {
        // Ctrl+Break, which ends the run like the end of the keys.
        S.Lines += "break\n";
        S.Keys += 1;
        S.Break = true;
        M.At = Gone;
        break;
      }
      if (Chance(3)) {
        Wait(Chance(20) ? 0 : 1);
      } else {
        Press P = Step();
        for (uint8_t C : P.Codes) M.Feed(C);
        for (uint8_t C : P.Codes) S.MaySave = S.MaySave || C == ScanAltS;
        S.Lines += P.Line + "\n";
        S.Keys += P.Keys;
      }
      // A wait chosen with a key comes after it.
      if (!WaitLine.empty()) {
        S.Lines += WaitLine;
        M.Waited(WaitMs);
        WaitLine.clear();
      }
      if (M.At != Before || (M.At == Play && M.NewBlock && Chance(25))) break;
    }
    return S;
  }

private:
  std::mt19937 Rng;
  Model M;
  Screen Was = Gone; // the screen of the last step, to know when a new one begins
  int Goal = 0;      // the menu item being steered to; 0 for none yet
  int Left = -1;     // keys still to go on this screen before its last
  // The block's plan: moves still to make, and whether to save, load, wait or end.
  int Rights = 0, Downs = 0, Spaces = 0;
  bool Save = false, Load = false, End = false, LongWait = false;
  std::string WaitLine; // a wait to follow the next key
  int64_t WaitMs = 0;

  bool Chance(double Percent) { return Rng() % 100000 < Percent * 1000; }
  int Pick(std::initializer_list<int> Weights) {
    int Total = 0;
    for (int W : Weights) Total += W;
    int R = Below(Total), I = 0;
    for (int W : Weights) {
      if (R < W) return I;
      R -= W;
      ++I;
    }
    return I - 1;
  }

  // A pause of the kind Size names, to follow the next key: 0 a few ticks, 1 up to a
  // second, 2 about a block timer's length.
  void Wait(int Size) {
    if (Size == 0) {
      int Ticks = 1 + Below(20);
      WaitLine = "wait " + std::to_string(Ticks) + "t\n";
      WaitMs = Ticks * 55;
    } else {
      WaitMs = Size == 1 ? 1 + Below(700) : 6000 + Below(6500);
      WaitLine = "wait " + std::to_string(WaitMs) + "ms\n";
    }
  }

  Press Letter(bool Upper) { return Char(static_cast<char>((Upper ? 'A' : 'a') + Below(26))); }

  // Characters above 127, typed or as raw codes, or a plain character or two among them.
  Press High() {
    Bytes C;
    int N = 1 + Below(5);
    for (int i = 0; i < N; ++i) {
      C.push_back(static_cast<uint8_t>(Chance(70) ? 128 + Below(128) : 33 + Below(94)));
    }
    if (Chance(25)) return Codes({C[0]});
    return Typed(C);
  }

  // Anything a player's elbow might press.
  Press Junk() {
    // Every key the script names, so that a key added to it is pressed here too.
    switch (Pick({25, 20, 15, 15, 10, 10, 5})) {
    case 0: return Named("F" + std::to_string(1 + Below(10)));
    case 1: return Named(ScriptKeys[Below(int(std::size(ScriptKeys)))].Name);
    case 2: return Named(std::string("ALT+") + static_cast<char>('A' + Below(26)));
    case 3: return Char(static_cast<char>(33 + Below(94)));
    case 4: return Codes({static_cast<uint8_t>(1 + Below(255))});
    case 5: return Codes({KeyExtended, static_cast<uint8_t>(Below(256))});
    default: return High();
    }
  }

  Press AnyPress() {
    switch (Pick({30, 20, 15, 35})) {
    case 0: {
      static const char* Moves[] = {"UP", "DOWN", "LEFT", "RIGHT", "ENTER", "SPACE", "ESC"};
      return Named(Moves[Below(7)]);
    }
    case 1: return Letter(Chance(50));
    case 2: return High();
    default: return Junk();
    }
  }

  Press Move(const char* Arrow, char Same) {
    if (Chance(15)) return Char(Same);
    if (Chance(5)) return Codes({KeyExtended, Named(Arrow).Codes[1]});
    return Named(Arrow);
  }

  Press Step() {
    bool Fresh = M.At != Was;
    Was = M.At;
    switch (M.At) {
    case Menu: return MenuStep(Fresh);
    case Play: return PlayStep();
    case Name: return NameStep(Fresh);
    case LevelStrip: return StripStep(Fresh);
    case SoundQuestion: return QuestionStep(Fresh, {35, 10, 15, 5, 25, 10});
    case TimerQuestion: return QuestionStep(Fresh, {50, 10, 10, 5, 15, 10});
    default: return AnyKeyStep();
    }
  }

  Press MenuStep(bool Fresh) {
    if (Fresh || Goal == 0) Goal = 1 + Pick({46, 20, 11, 11, 3});
    if (Chance(7)) return Junk();
    if (Goal == 5 && Chance(50)) return Named("ESC");
    if (M.Choice == Goal) {
      Goal = 0;
      return Chance(5) ? Codes({KeyEnter}) : Named("ENTER");
    }
    bool Up = (M.Choice - Goal + 5) % 5 <= 2;
    return Move(Up ? "UP" : "DOWN", Up ? 'H' : 'P');
  }

  // Each block is steered to a random cell of the board, cycled now and then, sometimes
  // saved or loaded on the way, and put down; a few games end with ESC, and with the
  // timer on a few blocks wait until it runs out.
  Press PlayStep() {
    if (M.NewBlock) {
      M.NewBlock = false;
      Rights = Below(15);
      Downs = Below(10);
      Spaces = Below(3);
      Save = Chance(9);
      Load = Chance(6);
      End = Chance(8);
      LongWait = M.TimerOn && Chance(12);
    }
    if (Chance(6)) return Junk();
    if (Chance(10)) Wait(Chance(50) ? 0 : 1);
    int Moves = Rights + Downs + Spaces + Save + Load;
    if (Moves > 0) {
      if (Chance(10)) {
        // A step back, made up for later.
        if (Chance(50)) {
          ++Rights;
          return Move("LEFT", 'K');
        }
        ++Downs;
        return Move("UP", 'H');
      }
      int R = Below(Moves);
      if (R < Rights) {
        --Rights;
        return Move("RIGHT", 'M');
      }
      if ((R -= Rights) < Downs) {
        --Downs;
        return Move("DOWN", 'P');
      }
      if ((R -= Downs) < Spaces) {
        --Spaces;
        return Named("SPACE");
      }
      if (Save && R == Spaces) {
        Save = false;
        return Named("ALT+S");
      }
      Load = false;
      return Chance(20) ? Char('&') : Named("ALT+L");
    }
    if (End) return Named("ESC");
    if (LongWait) {
      LongWait = false;
      Wait(2);
    }
    return Named("ENTER");
  }

  Press NameStep(bool Fresh) {
    if (Fresh) Left = Below(22);
    if (Left-- <= 0) {
      // The editor ends at the second code of an extended key too, so a 0 and then ENTER's code is
      // ENTER.
      int Last = Pick({70, 25, 5});
      return Last == 2 ? Codes({KeyExtended, KeyEnter}) : Named(Last == 1 ? "ESC" : "ENTER");
    }
    // The first key decides whether the preset is kept or replaced.
    if (Fresh && Chance(40)) {
      static const char* Editing[] = {"LEFT", "RIGHT", "HOME", "END", "INS", "DEL", "BACKSPACE"};
      return Named(Editing[Below(7)]);
    }
    switch (Pick({30, 12, 5, 5, 13, 28, 7})) {
    case 0: return Letter(false);
    case 1: return Letter(true);
    case 2: return Char(static_cast<char>('0' + Below(10)));
    case 3: return Named("SPACE");
    case 4: return High();
    case 5: {
      static const char* Editing[] = {"LEFT", "RIGHT", "HOME", "END", "INS", "DEL", "BACKSPACE"};
      return Named(Editing[Below(7)]);
    }
    default: return Junk();
    }
  }

  Press StripStep(bool Fresh) {
    if (Fresh) Left = Below(8);
    if (Left-- <= 0) return Named(Chance(75) ? "ENTER" : "ESC");
    switch (Pick({30, 30, 8, 8, 4, 4, 16})) {
    case 0: return Named("LEFT");
    case 1: return Named("RIGHT");
    case 2: return Char('K');
    case 3: return Char('M');
    case 4: return Char('k');
    case 5: return Char('m');
    default: return Junk();
    }
  }

  // Weights of Y, y, N, n, ENTER and ESC, after a few keys that the question ignores.
  Press QuestionStep(bool Fresh, std::initializer_list<int> Answers) {
    if (Fresh) Left = Below(3);
    if (Left-- > 0) return Chance(50) ? Letter(Chance(50)) : Junk();
    static const char* Answer[] = {"Y", "y", "N", "n", "ENTER", "ESC"};
    int A = Pick(Answers);
    return A < 4 ? Char(Answer[A][0]) : Named(Answer[A]);
  }

  // The Hall of Fame and the help page twinkle until a key, whose second code, if it has
  // one, is the menu's.
  Press AnyKeyStep() {
    if (Chance(50)) Wait(Chance(50) ? 0 : 1);
    return AnyPress();
  }
};

// ---- The player's files ---------------------------------------------------------------

struct Entry {
  int32_t Score;
  std::string Name;
  int Level;
  int Time;
  bool operator==(const Entry&) const = default;
};

int32_t Long(const Bytes& B, size_t At) {
  uint32_t V = 0;
  for (int i = 0; i < 4; ++i) V |= uint32_t(B.at(At + i)) << (8 * i);
  return static_cast<int32_t>(V);
}

std::vector<Entry> DefaultTable() {
  return std::vector<Entry>(10, Entry{0, "The Unknown Champion", 1, 0});
}

// The table in STAVREK.HSC, or why it is not one.
std::string ReadTable(const Bytes& B, std::vector<Entry>& Table) {
  if (B.size() != 280) return "STAVREK.HSC has " + std::to_string(B.size()) + " bytes";
  Table.clear();
  for (int i = 0; i < 10; ++i) {
    size_t At = 28 * i;
    int Length = B[At + 4];
    Entry E{Long(B, At), "", B[At + 25], B[At + 26] | B[At + 27] << 8};
    std::string Where = "entry " + std::to_string(i + 1) + " ";
    if (Length > 20) return Where + "has a name of " + std::to_string(Length) + " characters";
    E.Name.assign(B.begin() + At + 5, B.begin() + At + 5 + Length);
    if (E.Level < 1 || E.Level > 6) return Where + "has level " + std::to_string(E.Level);
    if (i > 0 && E.Score > Table.back().Score) return Where + "scores more than the one above";
    Table.push_back(E);
  }
  return "";
}

// A table changes only by new results, each of which beats every older entry below it;
// older entries keep their order, and only the last ones fall off the end.
std::string TableChange(const std::vector<Entry>& Before, const std::vector<Entry>& After,
                        int& Added) {
  size_t Kept = 0;
  for (size_t i = 0; i < After.size(); ++i) {
    if (Kept < Before.size() && After[i] == Before[Kept]) {
      ++Kept;
    } else if (Kept < Before.size() && After[i].Score <= Before[Kept].Score) {
      return "entry " + std::to_string(i + 1) + " (" + std::to_string(After[i].Score) + ", \"" +
             After[i].Name + "\") is neither an older entry nor one that beats entry " +
             std::to_string(Kept + 1) + " of before (" + std::to_string(Before[Kept].Score) +
             ", \"" + Before[Kept].Name + "\")";
    } else {
      ++Added;
    }
  }
  return "";
}

// Why STATE.STV is not a record that the game loads, or "".
std::string SavedGameFault(const Bytes& R) {
  if (R.size() != 226) return "STATE.STV has " + std::to_string(R.size()) + " bytes";
  for (int r = 0; r < 12; ++r) {
    for (int c = 0; c < 18; ++c) {
      uint8_t Cell = R[18 * r + c];
      bool Border = r == 0 || r == 11 || c == 0 || c == 17;
      if (Border ? Cell != ' ' : Cell != ' ' && (Cell < 'a' || Cell > 'e')) {
        return "STATE.STV has byte " + std::to_string(Cell) + " at row " + std::to_string(r) +
               ", column " + std::to_string(c);
      }
    }
  }
  if (Long(R, 216) < 0) return "STATE.STV has a negative score";
  if (R[220] < 1 || R[220] > 6) return "STATE.STV has level " + std::to_string(R[220]);
  if (Long(R, 221) < 0) return "STATE.STV has negative ticks";
  if (R[225] > 1) return "STATE.STV has timer byte " + std::to_string(R[225]);
  return "";
}

// ---- What the marks showed -------------------------------------------------------------

enum Sight {
  SeenMenu,
  SeenPlay,
  SeenName,
  SeenNoPlace,
  SeenLevel,
  SeenSound,
  SeenTimer,
  SeenFame,
  SeenHelp,
  SeenOther,
  Sights
};
const char* const SightNames[Sights] = {"menu",  "play",  "name", "no place", "level",
                                        "sound", "timer", "fame", "help",     "other"};
const Screen SightScreens[Sights] = {Menu,          Play,          Name,   AnyKey, LevelStrip,
                                     SoundQuestion, TimerQuestion, AnyKey, AnyKey, Gone};

std::string RowOf(const Bytes& Cells, int Row) {
  std::string S;
  for (int Column = 1; Column <= 80; ++Column) S += static_cast<char>(CharAt(Cells, Column, Row));
  return S;
}

// The screen of a mark, from its state and cells dumps.
Sight SightOf(const std::string& State, const Bytes& Cells) {
  if (State.find("mode 19\n") != std::string::npos) return SeenPlay;
  if (Cells.size() != 4000) return SeenOther;
  auto Has = [&](int Row, const char* What) {
    return RowOf(Cells, Row).find(What) != std::string::npos;
  };
  if (Has(6, "Please enter your name:")) return SeenName;
  if (RowOf(Cells, 3).rfind("SCORE: ", 0) == 0) return SeenNoPlace;
  if (Has(6, "Level 1 3/3")) return SeenLevel;
  if (Has(6, "Do you want to hear")) return SeenSound;
  if (Has(6, "Do you want a timer")) return SeenTimer;
  if (Has(3, "Score") && CharAt(Cells, 17, 4) == 201) return SeenFame;
  if (RowOf(Cells, 11).rfind("Levels: First", 0) == 0) return SeenHelp;
  if (Has(5, "I want to Start a New Game!")) return SeenMenu;
  return SeenOther;
}

struct Tally {
  long Keys = 0;
  int Runs = 0, Quits = 0, Marks = 0;
  int Seen[Sights] = {};
  int Saves = 0, Loads = 0, Warnings = 0, FailedSaves = 0, Added = 0;
  double Seconds = 0;

  void Add(const Tally& T) {
    Keys += T.Keys;
    Runs += T.Runs;
    Quits += T.Quits;
    Marks += T.Marks;
    for (int i = 0; i < Sights; ++i) Seen[i] += T.Seen[i];
    Saves += T.Saves;
    Loads += T.Loads;
    Warnings += T.Warnings;
    FailedSaves += T.FailedSaves;
    Added += T.Added;
    Seconds += T.Seconds;
  }

  void Print(const std::string& What) const {
    std::printf("monkey %s: %ld keys in %.2f s, %d runs (%d ended by quitting), %d marks\n",
                What.c_str(), Keys, Seconds, Runs, Quits, Marks);
    std::printf("  screens at marks:");
    for (int i = 0; i < Sights; ++i) std::printf(" %s %d", SightNames[i], Seen[i]);
    std::printf("\n  saves %d, loads %d, timer warnings %d, table entries added %d\n", Saves, Loads,
                Warnings, Added);
    std::fflush(stdout);
  }
};

// Counts the sounds of a tone log: lines "MS HZ" at each change of the speaker.
void CountTones(const std::string& Log, Tally& T) {
  std::istringstream In(Log);
  std::vector<std::pair<long, long>> Tones;
  long Ms, Hz;
  while (In >> Ms >> Hz) Tones.emplace_back(Ms, Hz);
  for (size_t i = 0; i + 1 < Tones.size(); ++i) {
    long Length = Tones[i + 1].first - Tones[i].first;
    bool Silence = Tones[i + 1].second == 0;
    if (Tones[i].second == 1750) ++T.Loads;
    if (Tones[i].second == 110) ++T.FailedSaves;
    if (Tones[i].second == 500 && Silence && Length == 250) ++T.Saves;
    if (Tones[i].second == 500 && Silence && Length == 10) ++T.Warnings;
  }
}

// ---- The seeds -------------------------------------------------------------------------

std::string MarkName(int i, const char* Kind) {
  return "m" + std::to_string(i) + "." + Kind;
}

// Checks the player's files and the folder, as they must be whenever the program waits for
// a key or has ended; "" when all is well. Table and Saved are what they were the last
// time, and become what they are now; MaySave tells whether a save could have run since.
std::string CheckFiles(const Scratch& S, std::vector<Entry>& Table, Bytes& Saved, bool MaySave,
                       int& Added) {
  // Nothing but the program's own files and the test's: no half-written saved game or
  // table, no dump under its temporary name.
  for (const auto& F : std::filesystem::directory_iterator(S.Dir())) {
    std::string N = F.path().filename().string();
    if (N != "stavrek" && N != "keys.fifo" && N != "keys.fifo.stderr.txt" && N != "tones.txt" &&
        N != "STAVREK.HSC" && N != "STATE.STV" && N != "STAVREK.LCK") {
      return N + " is in the folder";
    }
  }
  std::vector<Entry> Now;
  std::string Fault = ReadTable(S.Bytes("STAVREK.HSC"), Now);
  if (Fault.empty()) Fault = TableChange(Table, Now, Added);
  if (!Fault.empty()) return Fault;
  Table = Now;
  if (!S.Exists("STATE.STV")) return Saved.empty() ? "" : "STATE.STV is gone";
  Bytes Record = S.Bytes("STATE.STV");
  Fault = SavedGameFault(Record);
  if (!Fault.empty()) return Fault;
  if (Record != Saved && !MaySave) return "STATE.STV changed without a save";
  Saved = Record;
  return "";
}

// Why the Hall of Fame on the screen is not the table in the file, or "": the table in
// memory, which the screen shows, and the file must agree whenever the menu can be reached.
std::string FameFault(const Bytes& Cells, const std::vector<Entry>& Table) {
  for (int i = 0; i < 10; ++i) {
    std::string Score = std::to_string(Table[i].Score);
    std::string Want = std::string(9 - Score.size(), ' ') + Score + " \xBA " +
                       std::string(20 - Table[i].Name.size(), ' ') + Table[i].Name;
    if (RowOf(Cells, 5 + i).substr(18, 32) != Want) {
      return "the Hall of Fame shows \"" + RowOf(Cells, 5 + i) + "\" in row " +
             std::to_string(5 + i) + " for \"" + Want + "\" in the file";
    }
  }
  return "";
}

// Plays one seed's keys in a folder of its own, checking at every mark and after every run.
void PlayMonkey(uint32_t Seed, const char* Clock, long Wanted, Tally& T) {
  Scratch S;
  Monkey Keys(Seed);
  std::vector<Entry> Table = DefaultTable();
  Bytes Saved;
  std::vector<std::pair<std::string, std::string>> Env = {{"STAVREK_TONES", S.File("tones.txt")}};
  if (Clock) Env.emplace_back("STAVREK_CLOCK", Clock);

  while (T.Keys < Wanted) {
    std::string Where = "seed " + std::to_string(Seed) + ", run " + std::to_string(++T.Runs);
    Keys.Restart();
    PipedRun Run(S, Env);
    // Keys in batches with a mark after each, until the run has had its few hundred keys,
    // the keys have quit the program or the program has ended.
    int Marks = 0;
    bool Reached = true;
    bool BrokenOff = false;
    Segment Last;
    for (int Sent = 0, Length = 300 + Keys.Below(600); Sent < Length && !Keys.Ended();) {
      Last = Keys.Next(5 + Keys.Below(36));
      std::string M = MarkName(Marks, "s"), C = MarkName(Marks, "c");
      Reached = Run.Send(Last.Lines + "state " + M + "\ncells " + C + "\n") && Run.Await(C);
      if (!Reached) {
        BrokenOff = Last.Break;
        break;
      }
      ++Marks;
      Sent += Last.Keys;
      T.Keys += Last.Keys;
      Bytes Cells = S.Bytes(C);
      Sight Seen = SightOf(S.Read(M), Cells);
      T.Seen[Seen] += 1;
      int Choice = 0;
      for (int Row = 5; Row <= 9 && Seen == SeenMenu; ++Row) {
        if (AttrAt(Cells, 1, Row) == 79) Choice = Row - 4;
      }
      Keys.Saw(SightScreens[Seen], Choice, Seen == SeenTimer ? CharAt(Cells, 29, 6) == 'Y' : -1);
      std::filesystem::remove(S.File(M));
      std::filesystem::remove(S.File(C));
      std::string Fault = CheckFiles(S, Table, Saved, Last.MaySave, T.Added);
      if (Fault.empty() && Seen == SeenFame) Fault = FameFault(Cells, Table);
      ASSERT_EQ(Fault, "") << Where << ", mark " << Marks << "; the keys before it:\n"
                           << Last.Lines;
    }
    GameRun R = Run.Finish();
    T.Marks += Marks;
    std::string Context =
        (Reached ? "\nthe last keys:\n" : "\nthe keys after the last mark:\n") + Last.Lines;

    // It ends when the keys run out, at a Ctrl+Break, or when the player quits; never by a
    // run-time error, a script error, a signal or a hang.
    EXPECT_TRUE((R.Status == 255 && (Reached || BrokenOff)) || (R.Status == 0 && !Reached))
        << Where << ": status " << R.Status << " after " << Marks << " marks"
        << (R.Status == 128 + SIGKILL ? ", killed after a minute without a mark" : "") << Context;
    EXPECT_EQ(R.Errors, "") << Where << Context;
    T.Quits += R.Status == 0;

    Tally Tones;
    CountTones(S.Read("tones.txt"), Tones);
    std::filesystem::remove(S.File("tones.txt"));
    T.Saves += Tones.Saves;
    T.Loads += Tones.Loads;
    T.Warnings += Tones.Warnings;
    EXPECT_EQ(Tones.FailedSaves, 0) << Where << ": a save failed" << Context;
    std::string Fault = CheckFiles(S, Table, Saved, !Reached && Last.MaySave, T.Added);
    ASSERT_EQ(Fault, "") << Where << ", at the end" << Context;
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(Monkey, RandomKeysOnEveryScreenNeitherEndTheProgramNorHarmItsFiles) {
  long Wanted = UnderSanitizers ? 25000 : 100000;
  if (const char* Env = std::getenv("STAVREK_MONKEY_KEYS"); Env && *Env) {
    Wanted = std::atol(Env);
  }
  // A program that has quit closes its end of the pipe; the write that finds it so must
  // fail rather than end the test.
  std::signal(SIGPIPE, SIG_IGN);
  // The last seed starts its runs just before midnight, so that games and blocks span it.
  struct Seed {
    uint32_t Value;
    const char* Clock;
  };
  const Seed Seeds[] = {{1, nullptr}, {2, nullptr}, {3, nullptr}, {4, nullptr}, {5, "23:59:30"}};
  const long PerSeed = (Wanted + 4) / 5;
  Tally Total;
  for (const Seed& Sd : Seeds) {
    Tally T;
    auto Start = std::chrono::steady_clock::now();
    PlayMonkey(Sd.Value, Sd.Clock, PerSeed, T);
    T.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    T.Print("seed " + std::to_string(Sd.Value) +
            (Sd.Clock ? std::string(" from ") + Sd.Clock : ""));
    Total.Add(T);
    if (HasFailure()) return;
  }
  Total.Print("in all");

  // The keys reached every screen, played and placed games, saved and loaded them and let
  // the block timer run: otherwise the figures above would prove little.
  for (int i = 0; i < SeenOther; ++i) EXPECT_GT(Total.Seen[i], 0) << SightNames[i];
  EXPECT_EQ(Total.Seen[SeenOther], 0) << "keys read on a screen that none of the others is";
  EXPECT_GT(Total.Added, 0);
  EXPECT_GT(Total.Saves, 0);
  EXPECT_GT(Total.Loads, 0);
  EXPECT_GT(Total.Warnings, 0);
  EXPECT_GE(Total.Keys, Wanted);
}

} // namespace
