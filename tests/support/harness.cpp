// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "tests/support/harness.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

extern char** environ;

Scratch::Scratch() : Scratch(STAVREK_BINARY) {}

Scratch::Scratch(const std::string& Program) {
  // A hard link, so that the program's own folder is this one and its files stay here.
  if (link(Program.c_str(), File("stavrek").c_str()) != 0) fs::copy_file(Program, File("stavrek"));
}

Scratch::Scratch(ScratchFolder::Reach For) : Folder(false, For) {
  if (link(STAVREK_BINARY, File("stavrek").c_str()) != 0)
    fs::copy_file(STAVREK_BINARY, File("stavrek"));
}

namespace {

// The environment of a run of the program: this process's without any STAVREK_ variable,
// then Script as its script and Env (an empty value stands for none).
std::vector<std::string>
RunEnvironment(const std::string& Script,
               const std::vector<std::pair<std::string, std::string>>& Env) {
  std::vector<std::string> Vars;
  for (char** E = environ; *E; ++E) {
    bool Replaced = std::strncmp(*E, "STAVREK_", 8) == 0;
    for (const auto& [Name, Value] : Env) {
      Replaced = Replaced ||
                 (std::strncmp(*E, Name.c_str(), Name.size()) == 0 && (*E)[Name.size()] == '=');
    }
    if (!Replaced) Vars.emplace_back(*E);
  }
  Vars.push_back("STAVREK_SCRIPT=" + Script);
  for (const auto& [Name, Value] : Env) {
    if (!Value.empty()) Vars.push_back(Name + "=" + Value);
  }
  return Vars;
}

std::vector<char*> Pointers(std::vector<std::string>& Strings) {
  std::vector<char*> P;
  for (std::string& S : Strings) P.push_back(S.data());
  P.push_back(nullptr);
  return P;
}

// Starts the program of S in its folder with the environment Vars, reading nothing and
// writing its standard error into ErrPath. Spawned rather than forked: a fork would copy
// the page tables of this process, which under AddressSanitizer are large. FileSizeLimit,
// when not negative, is the most any file may grow to, set by util-linux's prlimit, as a
// spawn cannot; the signal a longer write raises stays ignored through exec, so that the
// write fails as on a full disk.
pid_t StartProgram(const Scratch& S, std::vector<std::string> Vars, const std::string& ErrPath,
                   long FileSizeLimit, uid_t User = 0) {
  std::string Program = S.File("stavrek");
  std::string Limit = "--fsize=" + std::to_string(FileSizeLimit);
  std::string Uid = "--reuid=" + std::to_string(User), Gid = "--regid=" + std::to_string(User);
  std::vector<char*> Argv = {Program.data(), nullptr};
  if (FileSizeLimit >= 0) {
    signal(SIGXFSZ, SIG_IGN);
    Argv = {const_cast<char*>("prlimit"), Limit.data(), Program.data(), nullptr};
  } else if (User != 0) {
    // Another user, by util-linux's setpriv, whose group is the one of that number.
    Argv = {const_cast<char*>("setpriv"),        Uid.data(),     Gid.data(),
            const_cast<char*>("--clear-groups"), Program.data(), nullptr};
  }
  std::vector<char*> Envp = Pointers(Vars);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addchdir_np(&Actions, S.Dir().c_str());
  posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 2, ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t Child = -1;
  int Failed =
      Argv[0] != Program.data()
          ? posix_spawnp(&Child, Argv[0], &Actions, nullptr, Argv.data(), Envp.data())
          : posix_spawn(&Child, Program.c_str(), &Actions, nullptr, Argv.data(), Envp.data());
  posix_spawn_file_actions_destroy(&Actions);
  if (Failed != 0) {
    std::fprintf(stderr, "cannot start %s: %s\n", Argv[0], std::strerror(Failed));
    std::abort();
  }
  return Child;
}

// The exit status, or 128 and the signal that ended it.
int StatusOf(int WStatus) {
  return WIFEXITED(WStatus) ? WEXITSTATUS(WStatus) : 128 + WTERMSIG(WStatus);
}

} // namespace

GameRun Scratch::Run(const std::string& Script,
                     const std::vector<std::pair<std::string, std::string>>& Env,
                     long FileSizeLimit) const {
  return RunAs(0, Script, Env, FileSizeLimit);
}

GameRun Scratch::RunAs(uid_t User, const std::string& Script,
                       const std::vector<std::pair<std::string, std::string>>& Env,
                       long FileSizeLimit) const {
  Write("script.txt", Script);
  pid_t Child = StartProgram(*this, RunEnvironment(File("script.txt"), Env), File("stderr.txt"),
                             FileSizeLimit, User);
  GameRun R;
  int WStatus = 0;
  while (waitpid(Child, &WStatus, 0) < 0 && errno == EINTR) {
  }
  R.Status = StatusOf(WStatus);
  R.Errors = Read("stderr.txt");
  return R;
}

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

// ---- The program on a named pipe ---------------------------------------------------

namespace {

int64_t SteadyMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

[[noreturn]] void FailWith(const char* What) {
  std::perror(What);
  std::abort();
}

} // namespace

PipedRun::PipedRun(const Scratch& S, const std::vector<std::pair<std::string, std::string>>& Env,
                   const std::string& Pipe)
    : Folder(S), ErrorsName(Pipe + ".stderr.txt") {
  std::string PipePath = S.File(Pipe);
  if (!S.Exists(Pipe) && mkfifo(PipePath.c_str(), 0600) != 0) FailWith("mkfifo");
  // Told of every dump renamed into place, so that a mark is seen the moment it exists.
  Watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (Watch < 0 || inotify_add_watch(Watch, S.Dir().c_str(), IN_MOVED_TO) < 0) {
    FailWith("inotify");
  }

  Child = StartProgram(S, RunEnvironment(PipePath, Env), S.File(ErrorsName), -1);
  LastSign = SteadyMillis();

  // The write end opens once the program has opened its end for reading.
  while ((Keys = open(PipePath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && !Over()) {
    if (errno != ENXIO) FailWith("open");
    usleep(200);
  }
  if (Keys >= 0) fcntl(Keys, F_SETFL, 0);
}

PipedRun::~PipedRun() {
  Finish();
  close(Watch);
}

bool PipedRun::Send(const std::string& Lines) {
  for (size_t At = 0; At < Lines.size() && Keys >= 0;) {
    ssize_t N = write(Keys, Lines.data() + At, Lines.size() - At);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) return false; // EPIPE: no one reads any more
    At += static_cast<size_t>(N);
  }
  return Keys >= 0;
}

bool PipedRun::Await(const std::string& Name) {
  for (;;) {
    if (Folder.Exists(Name)) {
      LastSign = SteadyMillis();
      return true;
    }
    if (Over()) return Folder.Exists(Name);
    // The write end of the pipe reports an error once the program has closed its end.
    pollfd P[2] = {{Watch, POLLIN, 0}, {Keys, 0, 0}};
    poll(P, Keys >= 0 ? 2 : 1, 20);
    char Events[4096];
    while (read(Watch, Events, sizeof Events) > 0) {
    }
  }
}

void PipedRun::Signal(int Sig) {
  if (!Ended && Child > 0) kill(Child, Sig);
}

GameRun PipedRun::Finish() {
  if (Keys >= 0) close(Keys);
  Keys = -1;
  while (!Over()) usleep(500);
  GameRun R;
  R.Status = StatusOf(WStatus);
  R.Errors = Folder.Read(ErrorsName);
  return R;
}

// Whether the program has ended. One that has shown no sign of life for a minute is
// caught in a loop, and is ended by SIGKILL.
bool PipedRun::Over() {
  if (!Ended && waitpid(Child, &WStatus, WNOHANG) == Child) Ended = true;
  if (!Ended && SteadyMillis() - LastSign > 60000) {
    kill(Child, SIGKILL);
    while (waitpid(Child, &WStatus, 0) < 0 && errno == EINTR) {
    }
    Ended = true;
  }
  return Ended;
}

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

int AttrAt(const std::vector<uint8_t>& Cells, int Column, int Row) {
  return Cells.at(2 * ((Row - 1) * 80 + Column - 1) + 1);
}

int CharAt(const std::vector<uint8_t>& Cells, int Column, int Row) {
  return Cells.at(2 * ((Row - 1) * 80 + Column - 1));
}
