// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The shared Hall of Fame's cost: a recording of a ranked game (the corpus's, a name
// typed at its prompt) replayed on the console alone as a player replays it (baseline),
// then verified as the server verifies one (the checks, a folder and a process of its own
// with its limits, the results read), and sent to a running stavrek-server on SQLite by
// clients at once, each sending its next recording as soon as the last is answered.
// Run: build/stavrek_server_bench
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/events.h"
#include "server/recording.h"
#include "server/replay.h"

namespace {

namespace fs = std::filesystem;

// The processor time of this process and of its children that have ended, in seconds.
double ProcessorTime() {
  double T = 0;
  for (int Who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage U{};
    getrusage(Who, &U);
    T += double(U.ru_utime.tv_sec + U.ru_stime.tv_sec) +
         double(U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1e6;
  }
  return T;
}

// A folder of the bench's own, gone when it ends.
struct ScratchFolder {
  std::string Path;
  ScratchFolder() : Path((fs::temp_directory_path() / "stavrek-hall-bench-XXXXXX").string()) {
    if (!mkdtemp(Path.data())) std::abort();
  }
  ~ScratchFolder() {
    FinishReplays();
    std::error_code Error;
    fs::remove_all(Path, Error);
  }
};

const std::string& Scratch() {
  static const ScratchFolder Folder;
  return Folder.Path;
}

std::string RankedRecording(const std::string& Name) {
  std::ifstream In(std::string(STAVREK_RECORDINGS) + "/10-name-entry/session.txt");
  std::stringstream S;
  S << In.rdbuf();
  std::string Corpus = S.str();
  std::string R = Corpus.substr(0, Corpus.find("wait 600ms\n") + 11) + "code 0 71";
  for (int i = 0; i < 20; ++i) R += " 0 83";
  R += "\ncode";
  for (unsigned char C : Name) R += " " + std::to_string(C);
  return R + " 13\nwait 400ms\ncode 0 80 0 80 0 80 0 80 13\n";
}

// The baseline: the game on the recording in a folder of its own, as STAVREK_SCRIPT runs it.
void ConsoleAlone(benchmark::State& State) {
  std::string Folder = Scratch() + "/alone";
  fs::create_directories(Folder);
  fs::copy_file(STAVREK_GAME, Folder + "/stavrek", fs::copy_options::overwrite_existing);
  std::ofstream(Folder + "/recording.txt") << RankedRecording("Bench");
  std::string Command = "cd '" + Folder +
                        "' && rm -f STAVREK.HSC && STAVREK_SCRIPT=recording.txt "
                        "./stavrek >/dev/null 2>&1";
  double Before = ProcessorTime();
  for (auto _ : State) {
    if (std::system(Command.c_str()) < 0) State.SkipWithError("cannot run the game");
  }
  // Per core: the replays that a core's time gives, of this process and its children.
  State.counters["per_core_per_s"] = double(State.iterations()) / (ProcessorTime() - Before);
}
BENCHMARK(ConsoleAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the server does for one recording but enter it: the checks, the replay in its own
// folder and process with its limits, and the results.
void VerifiedReplay(benchmark::State& State) {
  static const std::string Prepared = PrepareReplays(STAVREK_GAME, Scratch() + "/work");
  if (!Prepared.empty()) State.SkipWithError(Prepared.c_str());
  std::string Recording = RankedRecording("Bench");
  ReplayBounds Bounds;
  double Before = ProcessorTime();
  for (auto _ : State) {
    RecordingCheck Check = CheckRecording(Recording, Bounds);
    ReplayRun Run = Replay(Recording, Bounds);
    ReplayResults Results = Run.HasEvents ? ReadEvents(Run.Events, Check.ClockLine)
                                          : ReadFinalTable(Run.Table, Check.ClockLine);
    if (Results.Games.size() != 1) State.SkipWithError("the replay ranked no game");
  }
  // Per core: the replays that a core's time gives, of this process and its children.
  State.counters["per_core_per_s"] = double(State.iterations()) / (ProcessorTime() - Before);
}
BENCHMARK(VerifiedReplay)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t Ignore(char*, size_t Size, size_t Count, void*) {
  return Size * Count;
}

// stavrek-server on an SQLite file of its own, on a free port; its address.
struct Server {
  pid_t Pid = -1;
  std::string Url;
  explicit Server(const std::string& Database) {
    int Out[2];
    if (pipe(Out) != 0) return;
    Pid = fork();
    if (Pid == 0) {
      dup2(Out[1], 1);
      execl(STAVREK_SERVER, "stavrek-server", "--listen", "127.0.0.1:0", "--database",
            Database.c_str(), "--posts-per-minute", "0", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(Out[1]);
    std::string Line;
    char C;
    while (read(Out[0], &C, 1) == 1 && C != '\n') Line += C;
    close(Out[0]);
    Url = "http://127.0.0.1:" + Line.substr(Line.rfind(':') + 1) + "/api/runs";
  }
  ~Server() {
    kill(Pid, SIGTERM);
    waitpid(Pid, nullptr, 0);
  }
};

// Clients at once, each sending distinct recordings back to back: the time from sending to
// the answer, and the answers a second.
void SendToAnswer(benchmark::State& State) {
  const int Clients = static_cast<int>(State.range(0));
  const int Each = 400 / Clients;
  static int Round = 0;
  for (auto _ : State) {
    State.PauseTiming();
    std::string Database = Scratch() + "/hall-" + std::to_string(Round) + ".sqlite";
    Server S("sqlite:" + Database);
    std::vector<std::vector<std::string>> Sent(Clients);
    for (int c = 0; c < Clients; ++c) {
      for (int i = 0; i < Each; ++i)
        Sent[c].push_back(RankedRecording("R" + std::to_string(Round) + " " + std::to_string(c) +
                                          " " + std::to_string(i)));
    }
    ++Round;
    std::vector<std::vector<double>> Times(Clients);
    std::atomic<int> Failed{0};
    State.ResumeTiming();
    auto Start = std::chrono::steady_clock::now();
    std::vector<std::thread> Threads;
    for (int c = 0; c < Clients; ++c) {
      Threads.emplace_back([&, c] {
        CURL* H = curl_easy_init();
        curl_slist* Headers = curl_slist_append(nullptr, "Content-Type: text/plain");
        Headers = curl_slist_append(Headers, "Expect:");
        for (const std::string& R : Sent[c]) {
          curl_easy_setopt(H, CURLOPT_URL, S.Url.c_str());
          curl_easy_setopt(H, CURLOPT_HTTPHEADER, Headers);
          curl_easy_setopt(H, CURLOPT_POSTFIELDS, R.data());
          curl_easy_setopt(H, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(R.size()));
          curl_easy_setopt(H, CURLOPT_WRITEFUNCTION, Ignore);
          curl_easy_setopt(H, CURLOPT_NOSIGNAL, 1L);
          auto Sending = std::chrono::steady_clock::now();
          long Status = 0;
          if (curl_easy_perform(H) == CURLE_OK)
            curl_easy_getinfo(H, CURLINFO_RESPONSE_CODE, &Status);
          if (Status != 201) ++Failed;
          Times[c].push_back(
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Sending)
                  .count());
        }
        curl_slist_free_all(Headers);
        curl_easy_cleanup(H);
      });
    }
    for (std::thread& T : Threads) T.join();
    double Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    State.PauseTiming();
    if (Failed) State.SkipWithError("a recording was not entered");
    std::vector<double> All;
    for (const auto& T : Times) All.insert(All.end(), T.begin(), T.end());
    std::sort(All.begin(), All.end());
    State.counters["median_ms"] = All[All.size() / 2];
    State.counters["p99_ms"] = All[std::min(All.size() - 1, All.size() * 99 / 100)];
    State.counters["answers_per_s"] = double(All.size()) / Seconds;
    State.ResumeTiming();
  }
}
BENCHMARK(SendToAnswer)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
