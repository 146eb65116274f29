// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "server/replay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

std::string WorkFolder; // where the replays' folders are made
std::string GameCopy;   // the game program, copied there

// A build under AddressSanitizer reserves terabytes of address space for its shadow, and
// its leak check at the end starts a thread of its own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif

std::string ReadFile(const std::string& Path, uint64_t Largest, bool& Exists) {
  std::ifstream In(Path, std::ios::binary);
  Exists = static_cast<bool>(In);
  if (!In) return {};
  std::string S;
  char Buffer[65536];
  while (In && S.size() <= Largest) {
    In.read(Buffer, sizeof Buffer);
    S.append(Buffer, static_cast<size_t>(In.gcount()));
  }
  return S;
}

bool WriteFile(const std::string& Path, const std::string& Bytes) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  Out.close();
  return static_cast<bool>(Out);
}

void Limit(int Resource, rlim_t Soft, rlim_t Hard) {
  rlimit L{Soft, Hard};
  setrlimit(Resource, &L);
}

// "stavrek: script line N: WHY: LINE" from the console, as a player reads it.
std::string DamageFrom(const std::string& Errors) {
  const std::string Mark = "stavrek: script line ";
  size_t At = Errors.find(Mark);
  if (At == std::string::npos) return "the recording is damaged: the game could not replay it";
  std::string Rest = Errors.substr(At + Mark.size());
  Rest = Rest.substr(0, Rest.find('\n'));
  size_t Colon = Rest.find(": ");
  std::string Line = Rest.substr(0, Colon);
  std::string Why = Colon == std::string::npos ? "" : Rest.substr(Colon + 2);
  Why = Why.substr(0, Why.find(": "));
  return "line " + Line + ": the recording is damaged (" + Why + ")";
}

} // namespace

std::string PrepareReplays(const std::string& Game, const std::string& Work) {
  namespace fs = std::filesystem;
  std::error_code Error;
  fs::create_directories(Work, Error);
  if (Error) return "cannot make " + Work + ": " + Error.message();
  std::string Root = fs::absolute(Work).string();
  struct stat Own;
  if (stat(Root.c_str(), &Own) != 0 || Own.st_uid != geteuid() || !S_ISDIR(Own.st_mode))
    return Root + " is not a folder of this user's";
  // Nobody else looks into the replays.
  chmod(Root.c_str(), 0700);
  // Each server has a folder of its own there, locked while it runs: servers that share
  // a database folder never touch each other's replays, and the folder of one that was
  // stopped short is removed by the next to start.
  for (const fs::directory_entry& E : fs::directory_iterator(Root, Error)) {
    if (E.path().filename().string().rfind("server-", 0) != 0) continue;
    int Lock = open((E.path() / "lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (Lock >= 0 && flock(Lock, LOCK_EX | LOCK_NB) == 0) fs::remove_all(E.path(), Error);
    if (Lock >= 0) close(Lock);
  }
  std::string Template = Root + "/server-XXXXXX";
  if (!mkdtemp(Template.data()))
    return "cannot make a folder in " + Root + ": " + std::strerror(errno);
  WorkFolder = Template;
  int Lock = open((WorkFolder + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (Lock < 0 || flock(Lock, LOCK_EX) != 0) return "cannot lock " + WorkFolder;
  GameCopy = WorkFolder + "/stavrek";
  fs::copy_file(Game, GameCopy, Error);
  if (Error) return "cannot copy the game " + Game + " to " + WorkFolder + ": " + Error.message();
  fs::permissions(GameCopy, fs::perms::owner_read | fs::perms::owner_exec, Error);
  return {};
}

void FinishReplays() {
  std::error_code Error;
  if (!WorkFolder.empty()) std::filesystem::remove_all(WorkFolder, Error);
}

ReplayRun Replay(const std::string& Recording, const ReplayBounds& Bounds) {
  namespace fs = std::filesystem;
  ReplayRun Run;
  Run.How = ReplayRun::End::ServerFault;
  std::string Template = WorkFolder + "/replay-XXXXXX";
  if (!mkdtemp(Template.data())) {
    Run.Error = "the server could not make a folder for the replay";
    return Run;
  }
  const std::string Folder = Template;
  struct Remover {
    std::string Path;
    ~Remover() {
      std::error_code E;
      std::filesystem::remove_all(Path, E);
    }
  } Cleanup{Folder};
  const std::string Program = Folder + "/stavrek";
  const std::string Script = Folder + "/recording.txt";
  const std::string Events = Folder + "/events.log";
  std::error_code Error;
  // The program's own folder is where its table lies: the replay's, by a name of its own.
  if (link(GameCopy.c_str(), Program.c_str()) != 0) fs::copy_file(GameCopy, Program, Error);
  if (Error || !WriteFile(Script, Recording)) {
    Run.Error = "the server could not lay out the replay";
    return Run;
  }

  // Everything the child needs is made before it is started: between fork and exec only
  // calls that are safe there.
  std::vector<std::string> Env = {"STAVREK_SCRIPT=" + Script, "STAVREK_EVENTS=" + Events,
                                  "HOME=" + Folder};
  if (Sanitized) Env.push_back("ASAN_OPTIONS=detect_leaks=0");
  std::vector<char*> EnvP;
  for (std::string& E : Env) EnvP.push_back(E.data());
  EnvP.push_back(nullptr);
  char Name[] = "stavrek";
  char* Argv[] = {Name, nullptr};
  int Pipe[2];
  if (pipe2(Pipe, O_CLOEXEC) != 0) {
    Run.Error = "the server could not start the replay";
    return Run;
  }
  fcntl(Pipe[0], F_SETFL, O_NONBLOCK);
  pid_t Parent = getpid();
  pid_t Child = fork();
  if (Child < 0) {
    close(Pipe[0]);
    close(Pipe[1]);
    Run.Error = "the server could not start the replay";
    return Run;
  }
  if (Child == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != Parent) _exit(127);
    int Null = open("/dev/null", O_RDWR | O_CLOEXEC);
    dup2(Null, 0);
    dup2(Null, 1);
    dup2(Pipe[1], 2);
    // None of the server's own files and sockets: only the three standard ones.
    syscall(SYS_close_range, 3u, ~0u, 0u);
    if (chdir(Folder.c_str()) != 0) _exit(127);
    // The server's own way with signals is not the game's.
    signal(SIGPIPE, SIG_DFL);
    sigset_t None;
    sigemptyset(&None);
    sigprocmask(SIG_SETMASK, &None, nullptr);
    rlim_t Cpu = static_cast<rlim_t>(Bounds.CpuSeconds);
    Limit(RLIMIT_CPU, Cpu, Cpu + 1);
    if (!Sanitized) Limit(RLIMIT_AS, Bounds.MemoryBytes, Bounds.MemoryBytes);
    Limit(RLIMIT_FSIZE, Bounds.FileBytes, Bounds.FileBytes);
    Limit(RLIMIT_NPROC, 0, 0);
    Limit(RLIMIT_NOFILE, 64, 64);
    Limit(RLIMIT_CORE, 0, 0);
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    execve(Program.c_str(), Argv, EnvP.data());
    _exit(127);
  }
  close(Pipe[1]);

  auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Bounds.WallSeconds);
  int Pidfd = static_cast<int>(syscall(SYS_pidfd_open, Child, 0));
  std::string Errors;
  bool ErrorsOpen = true, Exited = false, TimedOut = false;
  int Status = 0;
  while (!Exited) {
    auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    Deadline - std::chrono::steady_clock::now())
                    .count();
    if (Left <= 0) {
      TimedOut = true;
      kill(-Child, SIGKILL);
      kill(Child, SIGKILL);
      waitpid(Child, &Status, 0);
      break;
    }
    pollfd Fds[2];
    int N = 0;
    if (ErrorsOpen) Fds[N++] = {Pipe[0], POLLIN, 0};
    if (Pidfd >= 0) Fds[N++] = {Pidfd, POLLIN, 0};
    int Wait = Pidfd >= 0 ? static_cast<int>(Left) : static_cast<int>(std::min<long>(Left, 20));
    if (poll(Fds, static_cast<nfds_t>(N), Wait) < 0 && errno != EINTR) break;
    if (ErrorsOpen && (Fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      char Buffer[4096];
      ssize_t Got = read(Pipe[0], Buffer, sizeof Buffer);
      if (Got > 0 && Errors.size() < 16384) Errors.append(Buffer, static_cast<size_t>(Got));
      if (Got == 0) ErrorsOpen = false;
    }
    if (waitpid(Child, &Status, WNOHANG) == Child) Exited = true;
  }
  // Anything the replay may have left running in its group goes with it.
  kill(-Child, SIGKILL);
  if (Pidfd >= 0) close(Pidfd);
  close(Pipe[0]);

  if (TimedOut ||
      (WIFSIGNALED(Status) && (WTERMSIG(Status) == SIGXCPU || WTERMSIG(Status) == SIGKILL ||
                               WTERMSIG(Status) == SIGXFSZ))) {
    Run.How = ReplayRun::End::OverBounds;
    Run.Error = "the replay took more than the Hall of Fame gives one (" +
                std::to_string(Bounds.CpuSeconds) + " s of processor time, " +
                std::to_string(Bounds.WallSeconds) + " s in all, " +
                std::to_string(Bounds.FileBytes >> 20) + " MiB a file)";
    return Run;
  }
  // The child's own status when the game could not be started at all: no status of the
  // game's.
  if (WIFEXITED(Status) && WEXITSTATUS(Status) == 127) {
    Run.Error = "the server could not start the game to replay the recording";
    return Run;
  }
  if (WIFSIGNALED(Status)) {
    Run.How = ReplayRun::End::Failed;
    Run.Error = "the game could not replay the recording to its end";
    return Run;
  }
  if (WIFEXITED(Status) && WEXITSTATUS(Status) == 2) {
    Run.How = ReplayRun::End::Damaged;
    Run.Error = DamageFrom(Errors);
    return Run;
  }
  Run.How = ReplayRun::End::Finished;
  bool Exists = false;
  Run.Events = ReadFile(Events, Bounds.FileBytes, Run.HasEvents);
  Run.Table = ReadFile(Folder + "/STAVREK.HSC", 1 << 20, Exists);
  return Run;
}
