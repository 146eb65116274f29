// The high-score file (not built yet).
#include "scores/highscores.h"

HighScoreTable HighScores;
FileRef HighScoreFile;

std::string ProgramDir() {
  return SplitPath(ProgramPath());
}

void UpgradeHighScoreFile() {}

void OpenHighScoreFile() {
  FileOpenMode = 0;
  BindFile(HighScoreFile, ProgramDir() + "STAVREK.HSC");
  OpenFile(HighScoreFile, 280, Tested);
  FileOpenMode = 2;
  if (TakeIoError() != 0) CreateFile(HighScoreFile, 280);
  OpenFile(HighScoreFile, 280);
}

void WriteHighScores() {}
