// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The files a recording carries: the table and the saved game as the session found them,
// at its head, and each change another copy made to them, at the moment the session read
// it. Replayed from an empty folder, a recording gives the files the session ended with.
// The scripted console's event log says what each game read and wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/tables.h"

using namespace tables;

namespace {

const std::string Hsc = "STAVREK.HSC";
const std::string Stv = "STATE.STV";
const std::string Quit = "key ESC\n";

// A game of 600 points at level 1, its name entered, back at the menu.
std::string RankedGame(const std::string& Name) {
  return "key ENTER\n" + Block(0, 9, 13) + Block(1, 6, 14) + Block(0, 8, 13) + Block(0, 6, 11) +
         Block(1, 8, 10) + "key ESC\ntype " + Name + "\nkey ENTER\n";
}
// A game with a block put down, saved, ended with no place, back at the menu.
const std::string SavedGame =
    "key ENTER\n" + Block(1, 5, 5) + "key ALT+S\nwait 1s\nkey ESC\nwait 600ms\nkey ESC\n";
// A game that loads the saved game at once and ends on its screen.
const std::string LoadedGame = "key ENTER\nkey ALT+L\nwait 1s\n";

std::string Text(const Bytes& B) {
  return std::string(B.begin(), B.end());
}

std::vector<std::string> LinesOf(const std::string& Text) {
  std::vector<std::string> Lines;
  std::istringstream In(Text);
  for (std::string L; std::getline(In, L);) Lines.push_back(L);
  return Lines;
}

// The recording with a dump of the end's screen after its head, where any other line may
// stand.
std::string WithEndDump(const std::string& Recording) {
  std::vector<std::string> Lines = LinesOf(Recording);
  std::string Out;
  size_t I = 0;
  while (I < Lines.size() && (Lines[I].rfind("clock ", 0) == 0 || Lines[I].rfind("file ", 0) == 0))
    Out += Lines[I++] + "\n";
  Out += "atexit cells end.bin\n";
  for (; I < Lines.size(); ++I) Out += Lines[I] + "\n";
  return Out;
}

struct Outcome {
  int Status;
  std::string Table, Saved, Cells;
};

Outcome Gather(const Scratch& S, const GameRun& R) {
  return {R.Status, S.Read(Hsc), S.Exists(Stv) ? S.Read(Stv) : "(none)", S.Read("end.bin")};
}

// Replays Recording in an empty folder and holds it to what the session ended with.
void ExpectReplaysTo(const std::string& Recording, const Outcome& Want, const std::string& Where) {
  Scratch Empty;
  GameRun R = Empty.Run(WithEndDump(Recording));
  Outcome Got = Gather(Empty, R);
  EXPECT_EQ(Got.Status, Want.Status) << Where << ": " << R.Errors;
  EXPECT_EQ(Got.Table, Want.Table) << Where;
  EXPECT_EQ(Got.Saved, Want.Saved) << Where;
  EXPECT_EQ(Got.Cells, Want.Cells) << Where;
}

size_t Count(const std::string& Text, const std::string& Part) {
  size_t N = 0;
  for (size_t At = 0; (At = Text.find(Part, At)) != std::string::npos; At += Part.size()) ++N;
  return N;
}

// Sessions that start beside files of their own: each recording, replayed from an empty
// folder, gives the table, saved game, screen and status that the session ended with.
TEST(RecordingFiles, ASessionBesideFilesReplaysFromAnEmptyFolder) {
  struct Case {
    const char* What;
    std::string Before; // a session run first in the folder, unrecorded; empty for none
    bool HasTable;      // a table put there by hand: Table
    Bytes Table;
    bool HasSave;        // a saved game put there by hand
    std::string Session; // the recorded session
    bool TableCarried, SaveCarried;
  };
  const Case Cases[] = {
      // Ten results far above 600: the game gets no place, and the name's keys walk the
      // menu; from an empty folder the same keys ranked 1st and stopped at the prompt.
      {"beside a full table", "", true, Current(), false, RankedGame("Late") + "key ESC\n", true,
       false},
      {"after a restart of the ended program",
       RankedGame("First") + SavedGame + Quit,
       false,
       {},
       false,
       RankedGame("Second") + LoadedGame + "key ESC\n" + Quit,
       true,
       true},
      {"beside an empty table and a saved game", "", true, {}, true, LoadedGame, true, true},
      // The bytes past the table's, which a rewrite keeps, as long as a line can carry them.
      {"beside a table with a long tail", "", true, DefaultTable() + Filler(48000, 7), false,
       RankedGame("Tail") + Quit, true, false},
      {"beside a table too long to carry", "", true, DefaultTable() + Filler(50000, 7), false, Quit,
       false, false},
  };
  for (const Case& C : Cases) {
    Scratch S;
    if (!C.Before.empty()) S.Run(C.Before);
    if (C.HasTable) S.Write(Hsc, C.Table);
    if (C.HasSave) {
      Scratch Maker;
      Maker.Run(SavedGame + Quit);
      S.Write(Stv, Maker.Bytes(Stv));
    }
    GameRun R = S.Run("atexit cells end.bin\n" + C.Session, {{"STAVREK_RECORD", "session.txt"}});
    std::string Recording = S.Read("session.txt");
    std::vector<std::string> Lines = LinesOf(Recording);
    ASSERT_GE(Lines.size(), 2u) << C.What;
    // The head holds each file the session found, and only those.
    EXPECT_EQ(Lines[1].rfind("file STAVREK.HSC", 0) == 0, C.TableCarried) << C.What << "\n"
                                                                          << Recording;
    EXPECT_EQ(Count(Recording, "\nfile STATE.STV "), C.SaveCarried ? 1u : 0u) << C.What;
    EXPECT_EQ(Count(Recording, "\noutside "), 0u) << C.What;
    // A table the recording could not carry is the one file it cannot give back.
    if (C.TableCarried || !C.HasTable) ExpectReplaysTo(Recording, Gather(S, R), C.What);
  }
  // An empty table is carried as an empty file line.
  Scratch S;
  S.Write(Hsc, Bytes{});
  S.Run(Quit, {{"STAVREK_RECORD", "session.txt"}});
  EXPECT_EQ(LinesOf(S.Read("session.txt"))[1], "file STAVREK.HSC");
}

// The files another copy changes while a session goes on: the session's read finds the
// change, the recording carries it as an outside line, and its replay lays the change out
// just before the same read. Outside lines are fed to the console as its driver does here,
// through a pipe; the replays read a regular file.
TEST(RecordingFiles, AChangeFromOutsideIsReplayedAtTheRead) {
  struct Case {
    const char* What;
    std::string First; // the session's lines before the change
    void (*Change)(const Scratch&);
    std::string Then;    // its lines after
    const char* Carried; // the outside line's start
    const char* Note;    // what standard error must say, or nullptr
  };
  const Case Cases[] = {
      {"another copy's better results read into the table", "",
       [](const Scratch& S) { S.Write(Hsc, Current()); }, RankedGame("Later") + Quit,
       "outside STAVREK.HSC ", "another copy of Stavrek entered better ones meanwhile"},
      {"another copy's saved game loaded", SavedGame,
       [](const Scratch& S) {
         Scratch Other;
         Other.Run("key ENTER\n" + Block(0, 9, 13) + Block(1, 6, 14) + "key ALT+S\nwait 1s\n" +
                   "key ESC\nwait 600ms\nkey ESC\n" + Quit);
         S.Write(Stv, Other.Bytes(Stv));
       },
       LoadedGame + "key ESC\n" + Quit, "outside STATE.STV ", nullptr},
      {"the saved game removed by another copy", SavedGame,
       [](const Scratch& S) { std::filesystem::remove(S.File(Stv)); },
       LoadedGame + "key ESC\n" + Quit, "outside STATE.STV -", nullptr},
  };
  for (const Case& C : Cases) {
    Scratch S;
    std::vector<std::pair<std::string, std::string>> Env = {{"STAVREK_RECORD", "session.txt"}};
    PipedRun Session(S, Env);
    ASSERT_TRUE(Session.Send("atexit cells end.bin\n" + C.First + "text changed.txt\n"));
    ASSERT_TRUE(Session.Await("changed.txt")) << C.What;
    C.Change(S);
    ASSERT_TRUE(Session.Send(C.Then));
    GameRun R = Session.Finish();
    std::string Recording = S.Read("session.txt");
    EXPECT_EQ(Count(Recording, "\n" + std::string(C.Carried)), 1u) << C.What << "\n" << Recording;
    if (C.Note) {
      EXPECT_NE(R.Errors.find(C.Note), std::string::npos) << C.What << ": " << R.Errors;
    }
    Outcome Want = Gather(S, R);
    ExpectReplaysTo(Recording, Want, C.What);

    // Replayed and recorded again, it is the same recording; without its outside line, it
    // is not the same session.
    Scratch Again;
    Again.Run(Recording, {{"STAVREK_RECORD", "again.txt"}});
    EXPECT_EQ(Again.Read("again.txt"), Recording) << C.What;
    std::string Without;
    for (const std::string& L : LinesOf(Recording)) {
      if (L.rfind("outside ", 0) != 0) Without += L + "\n";
    }
    Scratch Bare;
    Outcome Plain = Gather(Bare, Bare.Run(WithEndDump(Without)));
    EXPECT_TRUE(Plain.Table != Want.Table || Plain.Saved != Want.Saved || Plain.Cells != Want.Cells)
        << C.What;
  }
}

// One event of the log: its milliseconds, what happened, and the rest of the line.
struct Event {
  long Ms;
  std::string What, Rest;
};

std::vector<Event> EventsOf(const std::string& Log) {
  std::vector<Event> Events;
  for (const std::string& L : LinesOf(Log)) {
    std::istringstream In(L);
    Event E;
    In >> E.Ms >> E.What;
    std::getline(In >> std::ws, E.Rest);
    Events.push_back(E);
  }
  return Events;
}

std::string Base64(const std::string& Bytes) {
  static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string Out;
  for (size_t I = 0; I < Bytes.size(); I += 3) {
    uint32_t G = 0;
    size_t N = std::min<size_t>(3, Bytes.size() - I);
    for (size_t K = 0; K < 3; ++K) G = G << 8 | (K < N ? uint8_t(Bytes[I + K]) : 0u);
    for (size_t K = 0; K < 4; ++K) Out += K <= N ? A[(G >> (18 - 6 * K)) & 63] : '=';
  }
  return Out;
}

// STAVREK_EVENTS: each game from its mode 19, the files it read and wrote with their
// bytes, and the outside lines a replay laid out, on the virtual milliseconds.
TEST(RecordingFiles, TheEventLogTellsModesReadsWritesAndOutsideLines) {
  Scratch S;
  GameRun R = S.Run(RankedGame("Eve") + SavedGame + LoadedGame + "key ESC\n" + Quit,
                    {{"STAVREK_EVENTS", "events.txt"}, {"STAVREK_RECORD", "session.txt"}});
  ASSERT_EQ(R.Status, 255) << R.Errors; // at the menu when the script ends
  std::vector<Event> Events = EventsOf(S.Read("events.txt"));
  std::string Kinds;
  for (size_t I = 0; I < Events.size(); ++I) {
    const Event& E = Events[I];
    if (I > 0) {
      EXPECT_GE(E.Ms, Events[I - 1].Ms);
    }
    std::string Name = E.Rest.substr(0, E.Rest.find(' '));
    Kinds += E.What + " " + Name + "\n";
  }
  // The default table made at the start; the ranked game ends in text mode, where its
  // name is entered, and re-reads the table before it writes its entry; the second game
  // saves; the third loads.
  EXPECT_EQ(Kinds, "write STAVREK.HSC\nmode 3\n"
                   "mode 19\nmode 3\nread STAVREK.HSC\nwrite STAVREK.HSC\nmode 3\n"
                   "mode 19\nwrite STATE.STV\nmode 3\nmode 3\n"
                   "mode 19\nread STATE.STV\nmode 3\nmode 3\n")
      << S.Read("events.txt");
  std::string Table = S.Read(Hsc), Saved = S.Read(Stv);
  std::string Last;
  for (const Event& E : Events) {
    if (E.What == "write" && E.Rest.rfind(Hsc, 0) == 0) Last = E.Rest;
    if (E.Rest.rfind(Stv, 0) == 0) {
      EXPECT_EQ(E.Rest, Stv + " " + Base64(Saved));
    }
  }
  EXPECT_EQ(Last, Hsc + " " + Base64(Table));

  // A replay's outside line laid out is told, before the read that finds it.
  Scratch Changed;
  PipedRun Session(Changed, {{"STAVREK_RECORD", "session.txt"}});
  ASSERT_TRUE(Session.Send("text changed.txt\n"));
  ASSERT_TRUE(Session.Await("changed.txt"));
  Changed.Write(Hsc, Current());
  ASSERT_TRUE(Session.Send(RankedGame("Later") + Quit));
  Session.Finish();
  Scratch Replay;
  Replay.Run(Changed.Read("session.txt"), {{"STAVREK_EVENTS", "events.txt"}});
  std::vector<Event> Replayed = EventsOf(Replay.Read("events.txt"));
  std::string Current64 = Base64(Text(Current()));
  size_t At = 0;
  while (At < Replayed.size() && Replayed[At].What != "outside") ++At;
  ASSERT_LT(At + 1, Replayed.size()) << Replay.Read("events.txt");
  EXPECT_EQ(Replayed[At].Rest, Hsc + " " + Current64);
  EXPECT_EQ(Replayed[At + 1].What + " " + Replayed[At + 1].Rest, "read " + Hsc + " " + Current64);
  EXPECT_EQ(Replay.Read(Hsc), Text(Current()));
}

// File lines stand only at the head, name one of the two files exactly and give bytes in
// base64; anything else is refused with the line's number, and no file is laid out.
TEST(RecordingFiles, MisplacedOrDamagedFileLinesAreRefused) {
  struct Case {
    const char* What;
    std::string Script;
    int Line;
  };
  const Case Cases[] = {
      {"a file line after a key", "clock 12:00:00\nkey ENTER\nfile STATE.STV QUJD\n", 3},
      {"a file line before the clock", "file STATE.STV QUJD\nclock 12:00:00\n", 2},
      {"a file line after an outside line", "outside STAVREK.HSC -\nfile STATE.STV QUJD\n", 2},
      {"another file's name", "file STAVREK.TXT QUJD\n", 1},
      {"the name spelt otherwise", "file state.stv QUJD\n", 1},
      {"a length that is no multiple of 4", "file STATE.STV QUJDR\n", 1},
      {"padding inside", "file STATE.STV QU=D\n", 1},
      {"bits left over", "file STATE.STV QR==\n", 1},
      {"a character outside the alphabet", "file STATE.STV QU*D\n", 1},
      {"a file that was not there", "file STATE.STV -\n", 1},
      {"a second line for one file", "file STATE.STV QUJD\nfile STATE.STV QUJD\n", 2},
      {"a word too many", "file STATE.STV QUJD QUJD\n", 1},
      {"an outside line of another file", "key ENTER\noutside STATE.TXT -\n", 2},
      {"an outside line that is no base64", "key ENTER\noutside STATE.STV Q\n", 2},
  };
  for (const Case& C : Cases) {
    Scratch S;
    GameRun R = S.Run(C.Script);
    EXPECT_EQ(R.Status, 2) << C.What << ": " << R.Errors;
    EXPECT_NE(R.Errors.find("script line " + std::to_string(C.Line) + ":"), std::string::npos)
        << C.What << ": " << R.Errors;
    EXPECT_FALSE(S.Exists(Stv)) << C.What;
  }
}

} // namespace
