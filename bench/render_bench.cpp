// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// A pass of the renderer against the plain copy of the 192 visible lines, and match
// finding on a full board. Run: build/stavrek_bench
#include <benchmark/benchmark.h>

#include <cstring>

#include "base/settings.h"
#include "display/renderer.h"
#include "display/status.h"
#include "display/tiles.h"
#include "game/board.h"
#include "game/matches.h"
#include "game/play.h"
#include "pc/host.h"
#include "pc/pc.h"

namespace {

class StillHost final : public Host {
public:
  uint64_t ElapsedMicros() override { return 0; }
  uint64_t StartTimeOfDayMicros() override { return 12ull * 3600 * 1000000; }
  void PollKeys() override {}
  void WaitForKey() override {}
  void Sleep(uint32_t) override {}
  void SpeakerChanged(uint16_t) override {}
  void Ending(uint8_t, bool) override {}
};

uint8_t Frame[64000];

void StartMachine() {
  static StillHost H;
  static bool Started;
  if (Started) return;
  Started = true;
  StartPlatform(&H);
  BuildTileImages();
  BackBuffer = Frame;
  StartGameScreen();
}

// The baseline: one plain copy of the 61440 bytes that reach the screen.
void PlainCopy(benchmark::State& State) {
  StartMachine();
  for (auto _ : State) {
    std::memcpy(ScreenPixels, BackBuffer, 61440);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(PlainCopy);

// DrawChangedTiles and ShowFrame, with Changed cells differing from the last pass.
void RendererPass(benchmark::State& State) {
  StartMachine();
  int Changed = static_cast<int>(State.range(0));
  uint8_t Boards[2][12][18];
  std::memset(Boards, EmptyCell, sizeof Boards);
  for (int i = 0; i < 160; ++i)
    Boards[0][1 + i / 16][1 + i % 16] = static_cast<uint8_t>('a' + i % 5);
  std::memcpy(Boards[1], Boards[0], sizeof Boards[0]);
  for (int i = 0; i < Changed; ++i) {
    uint8_t& Cell = Boards[1][1 + i * 53 % 160 / 16][1 + i * 53 % 160 % 16];
    Cell = Cell == 'e' ? 'a' : static_cast<uint8_t>(Cell + 1);
  }
  DrawChangedTiles(Boards[0]);
  int Next = 1;
  for (auto _ : State) {
    DrawChangedTiles(Boards[Next]);
    ShowFrame();
    benchmark::ClobberMemory();
    if (Changed > 0) Next ^= 1;
  }
}
BENCHMARK(RendererPass)->Arg(0)->Arg(3)->Arg(160);

// A whole pass of the play loop as it runs: the block laid over the board, the changed
// cells drawn, the frame copied to the screen and the score written. With 0 the block
// stays as it was; with 3 its tiles are cycled, which changes its three cells.
void PlayLoopPass(benchmark::State& State) {
  StartMachine();
  bool Cycle = State.range(0) != 0;
  std::memset(Board, EmptyCell, sizeof Board);
  for (int i = 0; i < 120; ++i) Board[4 + i / 16][1 + i % 16] = static_cast<uint8_t>('a' + i % 5);
  std::memset(PieceGrid, EmptyCell, sizeof PieceGrid);
  PieceVertical = false;
  PieceGrid[1][0] = 'a';
  PieceGrid[1][1] = 'b';
  PieceGrid[1][2] = 'c';
  PieceX = 1;
  PieceY = 1;
  Score = 12345;
  GameOver = false;
  for (auto _ : State) {
    if (Cycle) {
      uint8_t First = PieceGrid[1][0];
      PieceGrid[1][0] = PieceGrid[1][1];
      PieceGrid[1][1] = PieceGrid[1][2];
      PieceGrid[1][2] = First;
    }
    std::memcpy(WorkBoard, Board, sizeof WorkBoard);
    OverlayPiece();
    DrawChangedTiles(WorkBoard);
    ShowFrame();
    ShowScore(Score);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(PlayLoopPass)->ArgName("changed")->Arg(0)->Arg(3);

// FindMatches on a full board: without a single run (every cell measured four times
// for nothing) and of one kind (every cell starts long runs in all directions).
void FullBoardMatches(benchmark::State& State) {
  StartMachine();
  bool OneKind = State.range(0) == 1;
  SoundOn = false;
  Level = 3;
  uint8_t Full[12][18];
  std::memset(Full, EmptyCell, sizeof Full);
  for (int r = 1; r <= 10; ++r) {
    for (int c = 1; c <= 16; ++c)
      Full[r][c] = OneKind ? 'a' : static_cast<uint8_t>('a' + (r + 2 * c) % 5);
  }
  for (auto _ : State) {
    std::memcpy(WorkBoard, Full, sizeof Full);
    Score = 0;
    FindMatches();
    benchmark::DoNotOptimize(Score);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(FullBoardMatches)->ArgName("one_kind")->Arg(0)->Arg(1);

} // namespace
