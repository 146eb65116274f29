// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The play loop: set-up, the passes, the keys, the block timer and the end sound.
#include "game/play.h"

#include <cstring>

#include "base/clock.h"
#include "base/settings.h"
#include "display/renderer.h"
#include "display/status.h"
#include "game/board.h"
#include "game/gameend.h"
#include "game/matches.h"
#include "game/savegame.h"
#include "pc/pc.h"
#include "pc/scancodes.h"

namespace {

bool IsEmpty(int Row, int Column) {
  return WorkBoard[Row][Column] == EmptyCell;
}

} // namespace

void OverlayPiece() {
  for (int r = 1; r <= 3; ++r) {
    for (int c = 1; c <= 3; ++c) {
      uint8_t Tile = PieceGrid[r - 1][c - 1];
      if (Tile == EmptyCell) continue;
      uint8_t& Cell = WorkBoard[PieceY + r - 1][PieceX + c - 1];
      if (Cell == EmptyCell) {
        Cell = Tile;
      } else {
        // The cell keeps its tile, and the rest of the block is still laid, so that the
        // last frame shows where the new block found room.
        GameOver = true;
      }
    }
  }
}

void MoveUp() {
  if (PieceY <= 1) return;
  if (PieceVertical) {
    if (!IsEmpty(PieceY - 1, PieceX)) return;
  } else {
    for (int c = PieceX; c <= PieceX + 2; ++c) {
      if (!IsEmpty(PieceY - 1, c)) return;
    }
  }
  --PieceY;
}

void MoveDown() {
  if (PieceVertical) {
    if (PieceY >= 8 || !IsEmpty(PieceY + 3, PieceX)) return;
  } else {
    if (PieceY >= 10) return;
    for (int c = PieceX; c <= PieceX + 2; ++c) {
      if (!IsEmpty(PieceY + 1, c)) return;
    }
  }
  ++PieceY;
}

void MoveLeft() {
  if (PieceX <= 1) return;
  if (PieceVertical) {
    for (int r = PieceY; r <= PieceY + 2; ++r) {
      if (!IsEmpty(r, PieceX - 1)) return;
    }
  } else {
    if (!IsEmpty(PieceY, PieceX - 1)) return;
  }
  --PieceX;
}

void MoveRight() {
  if (PieceVertical) {
    if (PieceX >= 16) return;
    for (int r = PieceY; r <= PieceY + 2; ++r) {
      if (!IsEmpty(r, PieceX + 1)) return;
    }
  } else {
    if (PieceX >= 14 || !IsEmpty(PieceY, PieceX + 3)) return;
  }
  ++PieceX;
}

void CyclePiece() {
  if (PieceVertical) {
    uint8_t Last = PieceGrid[2][0];
    PieceGrid[2][0] = PieceGrid[1][0];
    PieceGrid[1][0] = PieceGrid[0][0];
    PieceGrid[0][0] = Last;
  } else {
    uint8_t Last = PieceGrid[0][2];
    PieceGrid[0][2] = PieceGrid[0][1];
    PieceGrid[0][1] = PieceGrid[0][0];
    PieceGrid[0][0] = Last;
  }
}

void PutDownPiece() {
  FindMatches();
  std::memcpy(Board, WorkBoard, sizeof Board);
  PieceX = 1;
  PieceY = 1;
  NewPiece(PieceVertical);
}

void StartGameScreen() {
  StartPlayScreen();
  std::memset(Board, EmptyCell, sizeof Board);
  Score = 0;
}

void PlayGame() {
  int32_t PieceStartTicks; // Ticks when the current block's timer started
  int32_t PieceSeconds;    // whole seconds the current block has been waiting
  uint8_t LastBeepSecond;  // PieceSeconds of the last warning beep, kept across blocks

  GameStartTicks = Ticks();
  CarriedTicks = 0;
  StartGameScreen();
  NewPiece(PieceVertical);
  PieceX = 1;
  PieceY = 1;
  GameOver = false;
  DrawStatusBand();
  PieceStartTicks = Ticks();
  LastBeepSecond = 0;

  for (;;) {
    std::memcpy(WorkBoard, Board, sizeof WorkBoard);
    OverlayPiece();
    DrawChangedTiles(WorkBoard);
    ShowFrame();
    ShowScore(Score);
    if (GameOver) break;

    do {
      if (TimerOn) {
        PieceSeconds = SecondsOfTicks(WrapTicks(int64_t(Ticks()) - PieceStartTicks));
        if (PieceSeconds >= 10) GameOver = true;
        // A slow save or a load can let more than ten seconds pass between two tests;
        // the countdown then still ends at "00" rather than wrapping round.
        uint8_t Left = PieceSeconds >= 10 ? 0 : static_cast<uint8_t>(10 - PieceSeconds);
        ShowCountdown(Left);
        // The warning sounds whatever SoundOn says: the player must not miss it.
        if (PieceSeconds > 6 && PieceSeconds != LastBeepSecond) {
          StartTone(500);
          Pause(10);
          StopTone();
          LastBeepSecond = static_cast<uint8_t>(PieceSeconds);
        }
      } else {
        HideCountdown();
      }
      ShowClock(SecondsOfTicks(PlayedTicks()));
    } while (!KeyWaiting() && !GameOver);
    if (GameOver) break;

    ReadKey();
    switch (Key) {
    case ScanUp: MoveUp(); break;
    case ScanDown: MoveDown(); break;
    case ScanLeft: MoveLeft(); break;
    case ScanRight: MoveRight(); break;
    case KeySpace: CyclePiece(); break;
    case KeyEnter: PutDownPiece(); break;
    case ScanAltS: SaveGame(); break;
    case ScanAltL: LoadGame(); break;
    default: break;
    }
    if (Key == KeyEnter) PieceStartTicks = Ticks();
    if (Key == KeyEsc) break;
  }

  if (SoundOn) {
    StartTone(500);
    Pause(350);
    StartTone(250);
    Pause(50);
    StopTone();
  }
  FinishGame();
}
