/*
 * Runs the program as a child process in a scratch folder and reads back the files it leaves
 * there. Run writes the script, forks, and blocks until the child has ended, so its dumps can be
 * read as soon as Run returns. The free functions at the end build key lines for such scripts and
 * pick rows and cells out of the dumps.
 */
#include "tests/harness.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

Scratch::Scratch() : Scratch(STAVREK_BINARY) {}

Scratch::Scratch(const std::string& Program) {
  // A hard link, so that the program's own folder is this one and its files stay here.
  if (link(Program.c_str(), File("stavrek").c_str()) != 0) fs::copy_file(Program, File("stavrek"));
}

GameRun Scratch::Run(const std::string& Script,
                     const std::vector<std::pair<std::string, std::string>>& Env) const {
  Write("script.txt", Script);
  std::string ErrPath = File("stderr.txt");
  pid_t Child = fork();
  if (Child == 0) {
    if (chdir(Dir().c_str()) != 0) _exit(120);
    setenv("STAVREK_SCRIPT", File("script.txt").c_str(), 1);
    // Cleared before Env is applied: values inherited from the caller's shell can't alter a run,
    // yet a test can still set them.
    unsetenv("STAVREK_CLOCK");
    unsetenv("STAVREK_TONES");
    for (const auto& [Name, Value] : Env) setenv(Name.c_str(), Value.c_str(), 1);
    int Err = open(ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int Null = open("/dev/null", O_RDWR);
    dup2(Err, 2);
    dup2(Null, 0);
    dup2(Null, 1);
    execl(File("stavrek").c_str(), "stavrek", static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit keeps the child from running the exit handlers and
    // flushing the stdio buffers it copied from the test process.
    _exit(121);
  }
  GameRun R;
  int WStatus = 0;
  while (waitpid(Child, &WStatus, 0) < 0 && errno == EINTR) {
  }
  // A run killed by SIGABRT (6) gives 134.
  R.Status = WIFEXITED(WStatus) ? WEXITSTATUS(WStatus) : 128 + WTERMSIG(WStatus);
  R.Errors = Read("stderr.txt");
  return R;
}

// A missing file reads as an empty string, just as an empty one does; Exists tells them apart.
std::string Scratch::Read(const std::string& Name) const {
  std::ifstream In(File(Name), std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

std::vector<uint8_t> Scratch::Bytes(const std::string& Name) const {
  std::string S = Read(Name);
  return std::vector<uint8_t>(S.begin(), S.end());
}

void Scratch::Write(const std::string& Name, const std::string& Data) const {
  std::ofstream Out(File(Name), std::ios::binary | std::ios::trunc);
  Out << Data;
}

void Scratch::Write(const std::string& Name, const std::vector<uint8_t>& Data) const {
  Write(Name, std::string(Data.begin(), Data.end()));
}

bool Scratch::Exists(const std::string& Name) const {
  return fs::exists(File(Name));
}

// Block(1, 0, 2) gives "key SPACE RIGHT RIGHT ENTER" and a line end.
std::string Block(int Cycles, int Downs, int Rights) {
  std::string S = "key";
  for (int i = 0; i < Cycles; ++i) S += " SPACE";
  for (int i = 0; i < Downs; ++i) S += " DOWN";
  for (int i = 0; i < Rights; ++i) S += " RIGHT";
  return S + " ENTER\n";
}

std::vector<std::string> DumpRows(const std::string& Text) {
  std::vector<std::string> Rows;
  std::stringstream S(Text);
  std::string Line;
  while (std::getline(S, Line)) Rows.push_back(Line);
  return Rows;
}

// Cells are two bytes, character then attribute, 80 to a row: column 3 of row 2 has its attribute
// at 2 * 82 + 1 = 165. An index past the dump's end throws std::out_of_range.
int AttrAt(const std::vector<uint8_t>& Cells, int Column, int Row) {
  return Cells.at(2 * ((Row - 1) * 80 + Column - 1) + 1);
}

int CharAt(const std::vector<uint8_t>& Cells, int Column, int Row) {
  return Cells.at(2 * ((Row - 1) * 80 + Column - 1));
}
