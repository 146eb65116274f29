// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "server/store.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>

#include "server/connection.h"

namespace {

// An entry's place among every entry: one more than the entries that rank above it.
#define STAVREK_PLACE                                                                              \
  "(SELECT COUNT(*) FROM runs o WHERE o.score > r.score OR (o.score = r.score AND o.id < r.id)) "  \
  "+ 1"
// EntryOf reads these columns by position, so their order must match it. A query using them has to
// name the run r and its recording rec.
#define STAVREK_ENTRY "r.id, r.name, r.score, r.level, r.time, rec.link"

} // namespace

// Parameters are numbered in the order the store passes them. An insert that meets a conflict
// returns no row, which is how Enter tells old from new. In "known", x is the recording asked for
// and rec the one that first brought in the run, so an entry's link may lead to another recording
// than x.
const Statement Statements[] = {
    {"known", "SELECT " STAVREK_ENTRY ", " STAVREK_PLACE " FROM recording_runs rr "
              "JOIN recordings x ON x.id = rr.recording JOIN runs r ON r.id = rr.run "
              "JOIN recordings rec ON rec.id = r.recording WHERE x.hash = $1 ORDER BY rr.position"},
    {"insert_recording", "INSERT INTO recordings (hash, body, link) VALUES ($1, $2, $3) "
                         "ON CONFLICT (hash) DO NOTHING RETURNING id"},
    {"insert_run", "INSERT INTO runs (game, recording, name, score, level, time) "
                   "VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (game) DO NOTHING RETURNING id"},
    {"run_of_game", "SELECT id FROM runs WHERE game = $1"},
    {"insert_recording_run", "INSERT INTO recording_runs (recording, run, position) "
                             "VALUES ($1, $2, $3)"},
    {"hall", "SELECT " STAVREK_ENTRY " FROM runs r JOIN recordings rec ON rec.id = r.recording "
             "ORDER BY r.score DESC, r.id LIMIT $1 OFFSET $2"},
    {"hall_of_level", "SELECT " STAVREK_ENTRY " FROM runs r "
                      "JOIN recordings rec ON rec.id = r.recording WHERE r.level = $3 "
                      "ORDER BY r.score DESC, r.id LIMIT $1 OFFSET $2"},
    {"run", "SELECT " STAVREK_ENTRY ", " STAVREK_PLACE " FROM runs r "
            "JOIN recordings rec ON rec.id = r.recording WHERE r.id = $1"},
    {"recording", "SELECT rec.body FROM runs r JOIN recordings rec ON rec.id = r.recording "
                  "WHERE r.id = $1"},
};
const size_t StatementCount = sizeof Statements / sizeof Statements[0];

namespace {

// Turns a row into an entry. A seventh column is the place; the hall queries have none, and Hall
// fills it in. A missing column or a number that does not parse throws.
Entry EntryOf(const Row& R) {
  Entry E;
  E.Id = std::stoll(R.at(0));
  E.Name = R.at(1);
  E.Score = static_cast<int32_t>(std::stol(R.at(2)));
  E.Level = std::stoi(R.at(3));
  E.Time = std::stoi(R.at(4));
  E.Link = R.at(5);
  if (R.size() > 6) E.Place = std::stoll(R.at(6));
  return E;
}

// Answers each call on a connection leased from a pool, by running named statements and turning
// their rows into entries. Calls may come from several threads: Guard protects the idle list and
// the count of open connections, while WriteGuard puts writers in line where the database takes
// one at a time. An exception leaving a call costs the pool that connection, and a later call
// opens another in its place.
class PooledStore : public Store {
public:
  PooledStore(std::function<std::unique_ptr<Connection>()> Make, bool OneWriter)
      : MakeOne(std::move(Make)), SerialWrites(OneWriter) {
    // The first connection is made at once, so a database that cannot be reached fails here; Open
    // starts at 1 to count it.
    Idle.push_back(MakeOne());
  }

  std::optional<std::vector<Entry>> Known(const std::string& Hash) override {
    Lease C(*this);
    std::vector<Row> Rows = C->Run("known", {Hash});
    if (Rows.empty()) return std::nullopt;
    std::vector<Entry> Runs;
    for (const Row& R : Rows) Runs.push_back(EntryOf(R));
    return Runs;
  }

  // Writes the recording, its new games and the links between them in one transaction, so a
  // failure leaves none of them. With a new game A and a known game B, A is inserted, B's insert
  // returns no row and its id is looked up, and the two are linked at positions 0 and 1 with
  // AnyNew set. A hash already present writes nothing.
  Entered Enter(const std::string& Hash, const std::string& Text, const std::string& Link,
                const std::vector<RankedGame>& Games) override {
    Lease C(*this);
    Entered Result;
    // SQLite lets one writer in at a time, and one that finds the file busy sleeps before
    // it tries again: the process's own writers wait for each other here instead.
    std::unique_lock<std::mutex> Writing(WriteGuard, std::defer_lock);
    if (SerialWrites) Writing.lock();
    C->Begin();
    try {
      std::vector<Row> Made = C->Run("insert_recording", {Hash, Text, Link});
      if (Made.empty()) {
        Result.SeenBefore = true;
      } else {
        std::string Recording = Made[0].at(0);
        int Position = 0;
        for (const RankedGame& G : Games) {
          std::vector<Row> Run =
              C->Run("insert_run", {G.Game, Recording, G.Name, std::to_string(G.Score),
                                    std::to_string(G.Level), std::to_string(G.Time)});
          if (Run.empty()) {
            Run = C->Run("run_of_game", {G.Game});
          } else {
            Result.AnyNew = true;
          }
          C->Run("insert_recording_run", {Recording, Run.at(0).at(0), std::to_string(Position++)});
        }
      }
      C->Commit();
    } catch (...) {
      C->Rollback();
      throw;
    }
    // The entries are read after the commit, when their places count the new runs, and other
    // writers need not wait for that.
    if (Writing.owns_lock()) Writing.unlock();
    std::vector<Row> Rows = C->Run("known", {Hash});
    for (const Row& R : Rows) Result.Runs.push_back(EntryOf(R));
    return Result;
  }

  std::vector<Entry> Hall(int Level, int Limit, int64_t Offset) override {
    Lease C(*this);
    std::vector<std::string> Params = {std::to_string(Limit), std::to_string(Offset)};
    // The level goes last, as $3, because "hall" has no such parameter and both queries share $1
    // and $2.
    if (Level != 0) Params.push_back(std::to_string(Level));
    std::vector<Row> Rows = C->Run(Level != 0 ? "hall_of_level" : "hall", Params);
    std::vector<Entry> List;
    for (const Row& R : Rows) {
      List.push_back(EntryOf(R));
      // The size already includes this entry: with Offset 20 the first one gets place 21. For a
      // single level this is the place within that level.
      List.back().Place = Offset + static_cast<int64_t>(List.size());
    }
    return List;
  }

  std::optional<Entry> Run(int64_t Id) override {
    Lease C(*this);
    std::vector<Row> Rows = C->Run("run", {std::to_string(Id)});
    if (Rows.empty()) return std::nullopt;
    return EntryOf(Rows[0]);
  }

  std::optional<std::string> Recording(int64_t RunId) override {
    Lease C(*this);
    std::vector<Row> Rows = C->Run("recording", {std::to_string(RunId)});
    if (Rows.empty()) return std::nullopt;
    return Rows[0].at(0);
  }

private:
  // A connection of the pool for one call, made when none is idle; one that failed is
  // dropped rather than handed on.
  // A connection of the pool for one call, made when none is idle while fewer than
  // MostOpen are open, else waited for: a burst of requests must not open more
  // connections than the database takes. One that failed is dropped, not handed on.
  struct Lease {
    PooledStore& Pool;
    std::unique_ptr<Connection> C;
    explicit Lease(PooledStore& P) : Pool(P) {
      std::unique_lock<std::mutex> Lock(Pool.Guard);
      Pool.Freed.wait(Lock, [&] { return !Pool.Idle.empty() || Pool.Open < MostOpen; });
      if (!Pool.Idle.empty()) {
        C = std::move(Pool.Idle.back());
        Pool.Idle.pop_back();
        return;
      }
      // The place is counted before the lock is released, so other threads cannot pass MostOpen
      // while this connection is still being opened, which may take long.
      ++Pool.Open;
      Lock.unlock();
      try {
        C = Pool.MakeOne();
      } catch (...) {
        // A constructor that throws gets no destructor call, so the place is given back here.
        Pool.Drop();
        throw;
      }
    }
    ~Lease() {
      if (std::uncaught_exceptions() > 0) {
        // Closed before its place is given back, so that a waiting call cannot open one beyond the
        // limit.
        C.reset();
        Pool.Drop();
        return;
      }
      std::lock_guard<std::mutex> Lock(Pool.Guard);
      Pool.Idle.push_back(std::move(C));
      Pool.Freed.notify_one();
    }
    Connection* operator->() { return C.get(); }
  };

  // Takes Guard itself, so the caller must not hold it.
  void Drop() {
    std::lock_guard<std::mutex> Lock(Guard);
    --Open;
    Freed.notify_one();
  }

  static constexpr int MostOpen = 16;
  std::function<std::unique_ptr<Connection>()> MakeOne;
  bool SerialWrites;
  std::mutex WriteGuard;
  std::mutex Guard;
  std::condition_variable Freed;
  // Counts leased connections as well as idle ones.
  int Open = 1; // the first, made at the start
  std::vector<std::unique_ptr<Connection>> Idle;
};

} // namespace

std::unique_ptr<Store> OpenSqliteStore(const std::string& Path) {
  // This connection only makes the schema and closes at once; those of the pool then find it
  // ready.
  OpenSqliteConnection(Path, true);
  return std::make_unique<PooledStore>([Path] { return OpenSqliteConnection(Path, false); }, true);
}

std::unique_ptr<Store> OpenPostgresStore(const std::string& Url) {
  OpenPostgresConnection(Url, true);
  return std::make_unique<PooledStore>([Url] { return OpenPostgresConnection(Url, false); }, false);
}

std::unique_ptr<Store> OpenStore(const std::string& Url) {
  if (Url.rfind("postgresql://", 0) == 0 || Url.rfind("postgres://", 0) == 0)
    return OpenPostgresStore(Url);
  // Tested before the search for "://", so a path after the prefix may contain it:
  // "sqlite:hall.db" opens hall.db. An unknown scheme is refused below rather than taken for a
  // file name.
  if (Url.rfind("sqlite:", 0) == 0) return OpenSqliteStore(Url.substr(7));
  if (Url.find("://") != std::string::npos)
    throw std::runtime_error("a database is sqlite:PATH or postgresql://...: " + Url);
  return OpenSqliteStore(Url);
}
