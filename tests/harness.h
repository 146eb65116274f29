// Running the game on the scripted console, as a player or a driver would, in a
// scratch folder of its own with the program linked in beside its files.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/scratch.h"

struct GameRun {
  int Status = -1;    // the exit status
  std::string Errors; // what it wrote on standard error
};

class Scratch {
public:
  Scratch(); // a scratch folder holding a link to the program
  // The same with another build of the program, such as STAVREK_FAULTY_BINARY.
  explicit Scratch(const std::string& Program);

  const std::string& Dir() const { return Folder.Dir(); }
  std::string File(const std::string& Name) const { return Folder.File(Name); }

  // Runs the program with Script (its lines) in this folder as current directory.
  GameRun Run(const std::string& Script,
              const std::vector<std::pair<std::string, std::string>>& Env = {}) const;

  std::string Read(const std::string& Name) const;
  std::vector<uint8_t> Bytes(const std::string& Name) const;
  void Write(const std::string& Name, const std::string& Data) const;
  void Write(const std::string& Name, const std::vector<uint8_t>& Data) const;
  bool Exists(const std::string& Name) const;

private:
  ScratchFolder Folder;
};

// A script line for one block: cycles, then down and right from the top-left, then ENTER.
std::string Block(int Cycles, int Downs, int Rights);

// Rows of a text dump, without their line ends.
std::vector<std::string> DumpRows(const std::string& Text);
// The attribute of cell (Column, Row), from 1, in a cells dump.
int AttrAt(const std::vector<uint8_t>& Cells, int Column, int Row);
int CharAt(const std::vector<uint8_t>& Cells, int Column, int Row);
