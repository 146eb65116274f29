// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// stavrek-server: the Hall of Fame that every player shares, each entry proved by
// replaying its game.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "server/hall_server.h"
#include "server/replay.h"
#include "server/store.h"

namespace {

// Turns the command line and the environment into a ServerOptions and brings the server up in a
// fixed order. Defaults for the database, the work folder and the game are filled in, replays are
// prepared and tried once, the store is opened, and Serve runs until it is told to stop. The
// database is settled before the work folder, whose default is derived from it. Once
// PrepareReplays has been called, each return from main calls FinishReplays first.
constexpr const char* Usage =
    R"(Usage: stavrek-server [--listen HOST:PORT] [--database URL] [OPTION...]
       stavrek-server --help | --version

The Stavrek Hall of Fame shared by every player: each recording sent is replayed
by the game, and only the results that its replay gives are entered.

Options:
  --listen HOST:PORT   where to serve (default 127.0.0.1:8080; port 0 takes a
                       free one, which the first line of output names)
  --database URL       sqlite:PATH (the default, sqlite:hall.sqlite in the data
                       folder) or postgresql://USER@HOST/NAME, which any number
                       of servers can share
  --work FOLDER        where replays get their folders (default: a folder
                       "replays" beside an SQLite database, else
                       stavrek-server-UID in $TMPDIR)
  --game PROGRAM       the game program that replays (default: the stavrek
                       beside this program, else the installed one)
  --page URL           the game's page, which the entries' links replay in
                       (default /play/)
  --allow-origin ORIGIN  let pages of ORIGIN send recordings (CORS)
  --posts-per-minute N recordings one address may send a minute (default 6,
                       0 for any number)
  --behind-proxy       take the sender's address from X-Forwarded-For, as set
                       by a load balancer in front
  --replays N          replays side by side (default: one per core)
  --replay-minutes N   the longest recording replayed, in minutes of play
                       (default 240)
  --replay-keys N      the most key codes a recording may hold (default 100000)
  --replay-cpu-seconds N  the processor time a replay may take (default 10;
                       30 s in all however busy the machine, or 3 N)
  --help               print this usage and exit
  --version            print the version and exit

API:
  POST /api/runs               a recording as text/plain; 201 with its runs
  GET  /api/hall?level=N&limit=K&offset=O
  GET  /api/runs/ID            one entry
  GET  /api/runs/ID/recording  its recording
  GET  /                       the Hall of Fame as a page
)";

std::string SelfFolder() {
  char Path[4096];
  // readlink writes no terminating zero, so the string is built from the length N.
  ssize_t N = readlink("/proc/self/exe", Path, sizeof Path - 1);
  if (N <= 0) return {};
  return std::filesystem::path(std::string(Path, static_cast<size_t>(N))).parent_path().string();
}

// The first variable that is set and not empty decides, and with neither the current folder is
// used.
std::string DataFolder() {
  const char* Data = std::getenv("XDG_DATA_HOME");
  if (Data && *Data) return std::string(Data) + "/stavrek-server";
  const char* Home = std::getenv("HOME");
  if (Home && *Home) return std::string(Home) + "/.local/share/stavrek-server";
  return ".";
}

// Reads all of Text as a number from 0 to 1000000. N changes only on success, so a refused value
// leaves the option's default alone. A number too large for long comes back as the largest one and
// fails the same limit, which also keeps 3 * N in main within an int.
bool Whole(const char* Text, int& N) {
  char* End = nullptr;
  long V = std::strtol(Text, &End, 10);
  if (!*Text || *End || V < 0 || V > 1000000) return false;
  N = static_cast<int>(V);
  return true;
}

} // namespace

int main(int argc, char** argv) {
  ServerOptions Options;
  int N = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view Arg = argv[i];
    // An option that needs a value but stands last matches no branch below and ends in the usage
    // message.
    bool HasValue = i + 1 < argc;
    // Moves i on to the value, so it may be called only once for an option. The numeric options
    // look at argv[i + 1] first and step over it only when it is accepted, so that the error names
    // the option.
    auto Value = [&]() -> const char* { return argv[++i]; };
    if (Arg == "--help") {
      std::fputs(Usage, stdout);
      return 0;
    } else if (Arg == "--version") {
      std::puts("stavrek-server " STAVREK_VERSION);
      return 0;
    } else if (Arg == "--behind-proxy") {
      Options.BehindProxy = true;
    } else if (HasValue && Arg == "--listen") {
      Options.Listen = Value();
    } else if (HasValue && Arg == "--database") {
      Options.Database = Value();
    } else if (HasValue && Arg == "--work") {
      Options.Work = Value();
    } else if (HasValue && Arg == "--game") {
      Options.Game = Value();
    } else if (HasValue && Arg == "--page") {
      Options.PageUrl = Value();
    } else if (HasValue && Arg == "--allow-origin") {
      Options.AllowOrigin = Value();
    } else if (HasValue && Arg == "--posts-per-minute" &&
               Whole(argv[i + 1], Options.PostsPerMinute)) {
      ++i;
    } else if (HasValue && Arg == "--replays" && Whole(argv[i + 1], Options.Replays)) {
      ++i;
    } else if (HasValue && Arg == "--replay-cpu-seconds" && Whole(argv[i + 1], N) && N > 0) {
      Options.Bounds.CpuSeconds = N;
      // Elapsed time gets three times the processor time, so that a replay sharing a busy machine
      // can still use its share: 20 gives 60 seconds.
      Options.Bounds.WallSeconds = 3 * N;
      ++i;
    } else if (HasValue && Arg == "--replay-minutes" && Whole(argv[i + 1], N) && N > 0) {
      // Widened before the multiplication: the largest N would give 60000000000 milliseconds, too
      // many for 32 bits.
      Options.Bounds.VirtualMs = uint64_t(N) * 60000;
      ++i;
    } else if (HasValue && Arg == "--replay-keys" && Whole(argv[i + 1], N) && N > 0) {
      Options.Bounds.Codes = uint64_t(N);
      ++i;
    } else {
      std::fprintf(stderr, "stavrek-server: cannot understand %s\n%s", argv[i], Usage);
      return 2;
    }
  }
  namespace fs = std::filesystem;
  std::error_code Error;
  if (Options.Database.empty() || Options.Database == "sqlite:") {
    fs::create_directories(DataFolder(), Error);
    Options.Database = "sqlite:" + DataFolder() + "/hall.sqlite";
  }
  // Whatever does not begin with "postgres" counts as SQLite here, a bare path included.
  bool Sqlite = Options.Database.rfind("postgres", 0) != 0;
  if (Options.Work.empty()) {
    if (Sqlite) {
      std::string Path =
          Options.Database.rfind("sqlite:", 0) == 0 ? Options.Database.substr(7) : Options.Database;
      // Made absolute first, because a bare name such as "hall.sqlite" has an empty parent.
      // "sqlite:games/hall.sqlite" leads to "games/replays" under the current folder.
      fs::path Folder = fs::absolute(Path).parent_path();
      Options.Work = (Folder / "replays").string();
    } else {
      // The user's number keeps servers of different users apart in a temporary folder they share.
      const char* Tmp = std::getenv("TMPDIR");
      Options.Work =
          std::string(Tmp && *Tmp ? Tmp : "/tmp") + "/stavrek-server-" + std::to_string(getuid());
    }
  }
  if (Options.Game.empty()) {
    std::string Beside = SelfFolder() + "/stavrek";
    // A game beside the server is taken only if it may be executed; otherwise the installed path
    // is used.
    Options.Game = access(Beside.c_str(), X_OK) == 0 ? Beside : STAVREK_INSTALLED_GAME;
  }
  // An empty string means ready, and any other text is the reason it is not. The trial below puts
  // its own reason in the same variable, so one check covers both.
  std::string Prepared = PrepareReplays(Options.Game, Options.Work);
  // A game that cannot replay where the replays are (a folder that may not run programs,
  // a program that is no game) is found now, not by the first player who sends a game.
  if (Prepared.empty()) {
    // A minimal recording under the same bounds as players' recordings. Finishing is not enough:
    // without a table there would be nothing to read results from.
    ReplayRun Probe = Replay("clock 12:00:00.00\ncode 27\n", Options.Bounds);
    if (Probe.How != ReplayRun::End::Finished || Probe.Table.empty()) {
      Prepared = "the game " + Options.Game + " cannot replay in " + Options.Work + ": " +
                 (Probe.Error.empty() ? "it wrote no table" : Probe.Error);
    }
  }
  if (!Prepared.empty()) {
    std::fprintf(stderr, "stavrek-server: %s\n", Prepared.c_str());
    FinishReplays();
    return 1;
  }
  // Opening the store may throw, and a failure here still has to pass through FinishReplays.
  try {
    std::unique_ptr<Store> Hall = OpenStore(Options.Database);
    int Status = Serve(Options, *Hall);
    // Serve has stopped the daemon by the time it returns from a signal, so no request is still
    // replaying here.
    FinishReplays();
    return Status;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "stavrek-server: %s\n", E.what());
    FinishReplays();
    return 1;
  }
}
