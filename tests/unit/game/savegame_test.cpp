// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// SaveGame and LoadGame on the in-process machine, each test in a folder of its own as
// the current directory: the record's bytes, the round trip, the tones, and every file
// that must be refused or save that must fail without ending the game.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/clock.h"
#include "base/settings.h"
#include "game/board.h"
#include "game/savegame.h"
#include "pc/dosfiles.h"
#include "tests/support/fixture.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using Tone = std::pair<uint64_t, uint16_t>;

// Everything of the game that a save must leave alone and a load may change.
struct GameState {
  uint8_t Board[12][18];
  int32_t Score;
  uint8_t Level;
  bool TimerOn;
  int32_t GameStartTicks;
  int32_t CarriedTicks;
  uint8_t PieceGrid[3][3];
  bool PieceVertical;
  uint8_t PieceX;
  uint8_t PieceY;
};

GameState Capture() {
  GameState S;
  std::memcpy(S.Board, ::Board, sizeof S.Board);
  S.Score = ::Score;
  S.Level = ::Level;
  S.TimerOn = ::TimerOn;
  S.GameStartTicks = ::GameStartTicks;
  S.CarriedTicks = ::CarriedTicks;
  std::memcpy(S.PieceGrid, ::PieceGrid, sizeof S.PieceGrid);
  S.PieceVertical = ::PieceVertical;
  S.PieceX = ::PieceX;
  S.PieceY = ::PieceY;
  return S;
}

void ExpectSameGame(const GameState& A, const GameState& B) {
  EXPECT_EQ(std::memcmp(A.Board, B.Board, sizeof A.Board), 0) << "Board";
  EXPECT_EQ(A.Score, B.Score);
  EXPECT_EQ(A.Level, B.Level);
  EXPECT_EQ(A.TimerOn, B.TimerOn);
  EXPECT_EQ(A.GameStartTicks, B.GameStartTicks);
  EXPECT_EQ(A.CarriedTicks, B.CarriedTicks);
  EXPECT_EQ(std::memcmp(A.PieceGrid, B.PieceGrid, sizeof A.PieceGrid), 0) << "PieceGrid";
  EXPECT_EQ(A.PieceVertical, B.PieceVertical);
  EXPECT_EQ(A.PieceX, B.PieceX);
  EXPECT_EQ(A.PieceY, B.PieceY);
}

void PutLE(Bytes& R, size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) R[At + i] = static_cast<uint8_t>(V >> (8 * i));
}

// A record as the earlier releases wrote it: an empty board but for a few tiles.
Bytes OldRecord() {
  Bytes R(226, ' ');
  R[18 * 1 + 1] = 'c';
  R[18 * 5 + 8] = 'a';
  R[18 * 10 + 16] = 'e';
  PutLE(R, 216, 0xFFFFFB2Eu); // Score -1234
  R[220] = 3;
  PutLE(R, 221, 0x00010203u); // 66051 ticks of play
  R[225] = 1;
  return R;
}

class SaveGameTest : public MachineTest {
protected:
  // SaveGame and LoadGame name their file relative to the current folder.
  ScratchFolder Folder{ScratchFolder::Enter};

  void SetUp() override {
    MachineTest::SetUp();
    FileOpenMode = 2;
    IoError = 0;
    InjectFileFault(0, 0);
    StartGame();
  }

  void TearDown() override {
    EXPECT_EQ(IoError, 0) << "a file error left pending";
    EXPECT_EQ(FileOpenMode, 2);
  }

  // A game some way in: tiles across the play area, points, and a clock that already
  // carries play from an earlier load.
  void StartGame() {
    std::memset(::Board, ' ', sizeof ::Board);
    ::Board[1][1] = 'b';
    ::Board[1][16] = 'd';
    ::Board[4][7] = 'a';
    ::Board[10][1] = 'e';
    ::Board[10][16] = 'c';
    ::Score = 0x01020304;
    ::Level = 5;
    ::TimerOn = true;
    ::SoundOn = true;
    ::GameStartTicks = Ticks() - 400;
    ::CarriedTicks = 1000;
    std::memset(::PieceGrid, ' ', sizeof ::PieceGrid);
    ::PieceGrid[0][0] = 'a';
    ::PieceGrid[1][0] = 'b';
    ::PieceGrid[2][0] = 'c';
    ::PieceVertical = true;
    ::PieceX = 9;
    ::PieceY = 6;
  }

  void Play(uint64_t Ms) { Machine.Now += Ms * 1000; }

  static Bytes Read(const std::string& Name) {
    std::ifstream In(Name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  }
  static void Write(const std::string& Name, const Bytes& Data) {
    std::ofstream Out(Name, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Data.data()),
              static_cast<std::streamsize>(Data.size()));
  }
  static bool Exists(const std::string& Name) { return fs::exists(Name); }

  // The tones from the Nth change of the speaker on, with times from the first of them.
  std::vector<Tone> TonesFrom(size_t First) const {
    std::vector<Tone> T;
    for (size_t i = First; i < Machine.Tones.size(); ++i) {
      T.emplace_back(Machine.Tones[i].first - Machine.Tones[First].first, Machine.Tones[i].second);
    }
    return T;
  }
};

const std::vector<Tone> SaveTone = {{0, 500}, {250, 0}};
const std::vector<Tone> LoadTone = {{0, 1750}, {200, 0}};
const std::vector<Tone> SaveFailedTones = {{0, 500}, {250, 0}, {250, 110}, {750, 0}};

TEST_F(SaveGameTest, SaveWritesEachFieldAtItsOffsetAndChangesNothing) {
  struct Case {
    const char* Name;
    int32_t StartFromNow; // GameStartTicks relative to Ticks before the save
    int32_t Carried;
    bool Timer;
    int32_t Score;
  };
  const Case Cases[] = {
      {"new game", -100, 0, false, 0},
      {"carried play, negative score", -400, 1000, true, -1234},
      // A clock running backwards is stored as its length, never negative.
      {"start after now", 5000, 0, true, INT32_MAX},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    ::GameStartTicks = Ticks() + C.StartFromNow;
    ::CarriedTicks = C.Carried;
    ::TimerOn = C.Timer;
    ::Score = C.Score;
    GameState Before = Capture();
    SaveGame();
    int64_t Elapsed = std::llabs(int64_t(Ticks()) + C.Carried - ::GameStartTicks);

    Bytes F = Read("STATE.STV");
    ASSERT_EQ(F.size(), 226u);
    EXPECT_EQ(0, std::memcmp(F.data(), ::Board, 216));
    EXPECT_EQ(F[18 * 4 + 7], 'a');
    uint32_t S = static_cast<uint32_t>(C.Score);
    EXPECT_EQ(Bytes(F.begin() + 216, F.begin() + 220),
              (Bytes{uint8_t(S), uint8_t(S >> 8), uint8_t(S >> 16), uint8_t(S >> 24)}));
    EXPECT_EQ(F[220], 5);
    uint32_t E = static_cast<uint32_t>(Elapsed);
    EXPECT_EQ(Bytes(F.begin() + 221, F.begin() + 225),
              (Bytes{uint8_t(E), uint8_t(E >> 8), uint8_t(E >> 16), uint8_t(E >> 24)}));
    EXPECT_EQ(F[225], C.Timer ? 1 : 0);

    ExpectSameGame(Capture(), Before);
    EXPECT_FALSE(Exists("STATE.$$$"));
  }
}

TEST_F(SaveGameTest, TonesSoundWhateverSoundOnSays) {
  for (bool Sound : {true, false}) {
    SCOPED_TRACE(Sound ? "sound on" : "sound off");
    ::SoundOn = Sound;
    size_t First = Machine.Tones.size();
    SaveGame();
    EXPECT_EQ(TonesFrom(First), SaveTone);
    First = Machine.Tones.size();
    LoadGame();
    EXPECT_EQ(TonesFrom(First), LoadTone);
  }
}

TEST_F(SaveGameTest, SaveReplacesThePreviousFileWhateverItsCase) {
  for (const char* Name : {"STATE.STV", "state.stv", "State.Stv"}) {
    SCOPED_TRACE(Name);
    for (const auto& E : fs::directory_iterator(".")) fs::remove(E.path());
    Write(Name, Bytes(300, 'x'));
    // What an interrupted save of an earlier run may have left.
    Write("STATE.$$$", Bytes(17, 'y'));
    SaveGame();
    std::vector<std::string> Files;
    for (const auto& E : fs::directory_iterator(".")) {
      if (E.path().filename() != "STAVREK.LCK") Files.push_back(E.path().filename());
    }
    EXPECT_EQ(Files, std::vector<std::string>{Name});
    Bytes F = Read(Name);
    ASSERT_EQ(F.size(), 226u);
    EXPECT_EQ(F[220], 5);
  }
}

TEST_F(SaveGameTest, SavePlayOnLoadBringsTheSavedGameBack) {
  ::SoundOn = false;
  Play(3000);
  SaveGame();
  GameState AtSave = Capture();
  int32_t ClockAtSave = Ticks() + ::CarriedTicks - ::GameStartTicks;
  Bytes File = Read("STATE.STV");

  // Play on: another board, score, options and block, somewhere else, much later.
  std::memset(::Board, ' ', sizeof ::Board);
  ::Board[3][3] = 'd';
  ::Score = 77;
  ::Level = 2;
  ::TimerOn = false;
  std::memset(::PieceGrid, ' ', sizeof ::PieceGrid);
  ::PieceGrid[0][0] = 'e';
  ::PieceGrid[0][1] = 'd';
  ::PieceGrid[0][2] = 'e';
  ::PieceVertical = false;
  ::PieceX = 12;
  ::PieceY = 10;
  Play(60000);
  GameState Held = Capture();

  for (int Round = 1; Round <= 2; ++Round) {
    SCOPED_TRACE(Round == 1 ? "first load" : "the same game loaded again");
    Play(5000);
    size_t First = Machine.Tones.size();
    LoadGame();
    EXPECT_EQ(TonesFrom(First), LoadTone);
    EXPECT_EQ(std::memcmp(::Board, AtSave.Board, sizeof ::Board), 0);
    EXPECT_EQ(::Score, AtSave.Score);
    EXPECT_EQ(::Level, AtSave.Level);
    EXPECT_EQ(::TimerOn, AtSave.TimerOn);
    // The clock goes on from the stored time.
    EXPECT_EQ(::GameStartTicks, Ticks());
    EXPECT_EQ(::CarriedTicks, ClockAtSave);
    EXPECT_EQ(Ticks() + ::CarriedTicks - ::GameStartTicks, ClockAtSave);
    // The block in hand stays, sent to the top-left.
    EXPECT_EQ(std::memcmp(::PieceGrid, Held.PieceGrid, sizeof ::PieceGrid), 0);
    EXPECT_EQ(::PieceVertical, Held.PieceVertical);
    EXPECT_EQ(::PieceX, 1);
    EXPECT_EQ(::PieceY, 1);
    EXPECT_EQ(Read("STATE.STV"), File);
    ::PieceX = 12;
    ::PieceY = 10;
  }
}

// A game whose clock reaches 2^31 ticks as it is saved, a count with no 32-bit form: it is
// saved as the largest count, and loads again (it was saved negative, which every load
// refuses, so the save was lost). Clocks just below that, at every phase of the tick in
// which the save falls, all save and load; some of them reach 2^31 at the save.
TEST_F(SaveGameTest, AClockAtItsEndIsSavedAsOneThatLoads) {
  for (int Phase = 0; Phase < 10; ++Phase) {
    Play(7);
    for (int32_t Short = 0; Short < 8; ++Short) {
      SCOPED_TRACE(testing::Message() << "phase " << Phase << ", " << Short << " ticks short");
      ::Score = 4321;
      ::GameStartTicks = Ticks();
      ::CarriedTicks = INT32_MAX - Short;
      SaveGame();
      ASSERT_EQ(Read("STATE.STV").size(), 226u);
      ::Score = 0;
      LoadGame();
      ASSERT_EQ(::Score, 4321);
    }
  }
}

TEST_F(SaveGameTest, LoadTakesEveryGoodRecordAsItStands) {
  struct Case {
    const char* Name;
    uint8_t Level;
    uint32_t Elapsed;
    uint8_t Timer;
    size_t Trailing; // bytes after the record, not read
    bool FullBoard;  // every play cell holds a tile
  };
  const Case Cases[] = {
      {"as the earlier releases wrote it", 3, 0x00010203u, 1, 0, false},
      {"timer byte off", 1, 0, 0, 0, false},
      {"any other timer byte is on", 6, 0x7FFFFFFFu, 0xA5, 0, true},
      {"a longer file", 4, 182, 1, 74, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    StartGame();
    Bytes R = OldRecord();
    R[220] = C.Level;
    PutLE(R, 221, C.Elapsed);
    R[225] = C.Timer;
    if (C.FullBoard) {
      for (int r = 1; r <= 10; ++r) {
        for (int c = 1; c <= 16; ++c) R[18 * r + c] = static_cast<uint8_t>('a' + (r + c) % 5);
      }
    }
    R.resize(226 + C.Trailing, 'z');
    Write("STATE.STV", R);
    GameState Held = Capture();
    Play(700);
    LoadGame();
    EXPECT_EQ(std::memcmp(::Board, R.data(), 216), 0);
    EXPECT_EQ(::Score, -1234);
    EXPECT_EQ(::Level, C.Level);
    EXPECT_EQ(::CarriedTicks, static_cast<int32_t>(C.Elapsed));
    EXPECT_EQ(::GameStartTicks, Ticks());
    EXPECT_EQ(::TimerOn, C.Timer != 0);
    EXPECT_EQ(std::memcmp(::PieceGrid, Held.PieceGrid, sizeof ::PieceGrid), 0);
    EXPECT_EQ(::PieceVertical, Held.PieceVertical);
    EXPECT_EQ(::PieceX, 1);
    EXPECT_EQ(::PieceY, 1);
    EXPECT_EQ(Read("STATE.STV"), R);
    // Brought in, a file of more than a saved game is refused: the rest was no game's.
    EXPECT_EQ(SavedGameFault(R.data(), R.size()) == "", C.Trailing == 0);
  }
}

TEST_F(SaveGameTest, ARefusedFileOnlySendsTheBlockToTheTopLeft) {
  struct Case {
    const char* Name;
    int Size;       // bytes of the record kept; -1 for no file
    int At;         // a byte changed, -1 for none
    uint32_t Value; // its new value, or four bytes at 221
  };
  const Case Cases[] = {
      {"no file", -1, -1, 0},
      {"an empty file", 0, -1, 0},
      {"one byte short", 225, -1, 0},
      {"level 0", 226, 220, 0},
      {"level 7", 226, 220, 7},
      {"level 255", 226, 220, 255},
      {"board byte f", 226, 18 * 5 + 5, 'f'},
      {"board byte A", 226, 18 * 5 + 5, 'A'},
      {"board byte zero", 226, 18 * 5 + 5, 0},
      {"board byte backtick", 226, 18 * 5 + 5, '`'},
      {"tile in row 0", 226, 18 * 0 + 4, 'a'},
      {"tile in row 11", 226, 18 * 11 + 4, 'b'},
      {"tile in column 0", 226, 18 * 6 + 0, 'c'},
      {"tile in column 17", 226, 18 * 6 + 17, 'd'},
      {"corner tile", 226, 18 * 11 + 17, 'e'},
      {"negative ticks of play", 226, 221, 0xFFFFFFFFu},
      {"most negative ticks of play", 226, 221, 0x80000000u},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    StartGame();
    fs::remove("STATE.STV");
    Bytes R = OldRecord();
    if (C.At == 221) {
      PutLE(R, 221, C.Value);
    } else if (C.At >= 0) {
      R[C.At] = static_cast<uint8_t>(C.Value);
    }
    if (C.Size >= 0) {
      R.resize(C.Size);
      Write("STATE.STV", R);
    }
    GameState Expected = Capture();
    Expected.PieceX = 1;
    Expected.PieceY = 1;
    size_t First = Machine.Tones.size();
    LoadGame();
    EXPECT_EQ(TonesFrom(First), LoadTone);
    ExpectSameGame(Capture(), Expected);
    EXPECT_EQ(IoError, 0);
    EXPECT_EQ(FileOpenMode, 2);
    if (C.Size >= 0) {
      EXPECT_EQ(Read("STATE.STV"), R) << "the file is left as it was";
      // And the page refuses it, brought in.
      EXPECT_NE(SavedGameFault(R.data(), R.size()), "");
    }
  }
}

TEST_F(SaveGameTest, ADirectoryNamedLikeTheSavedGameIsRefused) {
  fs::create_directory("STATE.STV");
  GameState Expected = Capture();
  Expected.PieceX = Expected.PieceY = 1;
  LoadGame();
  ExpectSameGame(Capture(), Expected);
  size_t First = Machine.Tones.size();
  SaveGame();
  EXPECT_EQ(TonesFrom(First), SaveFailedTones);
  EXPECT_TRUE(fs::is_directory("STATE.STV"));
  EXPECT_FALSE(Exists("STATE.$$$"));
}

TEST_F(SaveGameTest, AReadOnlySavedGameLoadsAndIsNotReplaced) {
  Bytes Old = OldRecord();
  Write("STATE.STV", Old);
  chmod("STATE.STV", 0444);
  LoadGame();
  EXPECT_EQ(::Level, 3);
  EXPECT_EQ(::Score, -1234);
  EXPECT_EQ(FileOpenMode, 2);

  ::Score = 5000;
  GameState Before = Capture();
  size_t First = Machine.Tones.size();
  SaveGame();
  EXPECT_EQ(TonesFrom(First), SaveFailedTones);
  ExpectSameGame(Capture(), Before);
  EXPECT_EQ(Read("STATE.STV"), Old);
  EXPECT_FALSE(Exists("STATE.$$$"));
}

// Each way a save can fail: the game goes on as it was, the previous save (or none)
// stays, no temporary file is left, the player hears it, and the next save works.
TEST_F(SaveGameTest, AFailedSaveKeepsTheGameAndThePreviousFile) {
  enum Setup { ReadOnlyFile, ReadOnlyFolder, Fault };
  struct Case {
    const char* Name;
    Setup How;
    uint32_t Nth; // the save's file operation that fails: 1 create, 2 write, 3 flush,
                  // 4 rename (the close comes after it, once the file is in place)
    uint8_t Code;
    bool HadSave;
  };
  const Case Cases[] = {
      {"read-only STATE.STV", ReadOnlyFile, 0, 0, true},
      {"read-only folder", ReadOnlyFolder, 0, 0, true},
      {"read-only folder, no save yet", ReadOnlyFolder, 0, 0, false},
      {"write-protected disk", Fault, 1, ErrWriteProtected, true},
      {"disk full while writing", Fault, 2, ErrDiskWrite, true},
      {"disk full while writing, no save yet", Fault, 2, ErrDiskWrite, false},
      {"flush fails", Fault, 3, ErrDiskWrite, true},
      {"rename fails", Fault, 4, ErrDriveNotReady, true},
      {"rename fails, no save yet", Fault, 4, ErrAccessDenied, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    StartGame();
    chmod(".", 0755);
    if (Exists("STATE.STV")) chmod("STATE.STV", 0644);
    fs::remove("STATE.STV");
    Bytes Old = OldRecord();
    if (C.HadSave) Write("STATE.STV", Old);
    if (C.How == ReadOnlyFile) chmod("STATE.STV", 0444);
    if (C.How == ReadOnlyFolder) chmod(".", 0555);
    if (C.How == Fault) InjectFileFault(C.Nth, C.Code);

    GameState Before = Capture();
    size_t First = Machine.Tones.size();
    SaveGame();
    EXPECT_EQ(TonesFrom(First), SaveFailedTones);
    ExpectSameGame(Capture(), Before);
    EXPECT_EQ(IoError, 0);
    EXPECT_FALSE(Exists("STATE.$$$"));
    if (C.HadSave) {
      EXPECT_EQ(Read("STATE.STV"), Old);
    } else {
      EXPECT_FALSE(Exists("STATE.STV"));
    }

    chmod(".", 0755);
    if (C.HadSave) chmod("STATE.STV", 0644);
    First = Machine.Tones.size();
    SaveGame();
    EXPECT_EQ(TonesFrom(First), SaveTone);
    Bytes Now = Read("STATE.STV");
    ASSERT_EQ(Now.size(), 226u);
    EXPECT_EQ(Now[220], 5);
    EXPECT_FALSE(Exists("STATE.$$$"));
  }
}

} // namespace
