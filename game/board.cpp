// Board and block (not built yet).
#include "game/board.h"

uint8_t Board[12][18];
uint8_t WorkBoard[12][18];
uint8_t ShownBoard[12][18];
uint8_t PieceGrid[3][3];
uint8_t PieceX;
uint8_t PieceY;
bool PieceVertical;
int32_t Score;
bool GameOver;

uint8_t RandomTile() {
  return 'a';
}
void NewPiece(bool&) {}
