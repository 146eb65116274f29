// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Two servers on one database under twenty clients at once: each of 200 recordings is
// sent to both, racing itself, and every entry is there once, none lost or doubled.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/server/server_support.h"
#include "tests/support/scratch.h"

namespace {

// Client threads post every recording once to each of two servers that share a database, counting
// the answers by status in atomics. After all threads are joined, the counts are checked and the
// hall is read back page by page from both servers in turn.
enum class Db { Sqlite, Postgres };
void PrintTo(Db D, std::ostream* Out) {
  *Out << (D == Db::Sqlite ? "SQLite" : "PostgreSQL");
}

class ServerLoadTest : public ::testing::TestWithParam<Db> {};

TEST_P(ServerLoadTest, TwoServersOnOneDatabaseKeepEveryEntryOnce) {
  ScratchFolder Scratch;
  // Declared before the servers, so it is destroyed after them and the database outlasts its
  // users. It stays null for SQLite.
  std::unique_ptr<PostgresCluster> Cluster;
  std::string Database = "sqlite:" + Scratch.File("hall.sqlite");
  if (GetParam() == Db::Postgres) {
    Cluster = std::make_unique<PostgresCluster>();
    if (!Cluster->Available()) {
      if (std::getenv("STAVREK_REQUIRE_ALL_TESTS")) FAIL() << Cluster->Why();
      GTEST_SKIP() << Cluster->Why();
    }
    Database = Cluster->NewDatabase();
  }
  const std::vector<std::string> Options = {"--posts-per-minute", "0"};
  ServerProcess A(Database, Options), B(Database, Options);
  constexpr int Recordings = 200, Clients = 20;
  std::vector<std::string> Sent(Recordings);
  for (int i = 0; i < Recordings; ++i) Sent[i] = RankedRecording("Player " + std::to_string(i));

  std::atomic<int> Entered{0}, Repeated{0}, Failed{0};
  std::vector<std::thread> Threads;
  for (int c = 0; c < Clients; ++c) {
    Threads.emplace_back([&, c] {
      // Each client takes every twentieth recording from its own number on: client 3 takes 3, 23
      // and so on to 183, ten in all.
      for (int i = c; i < Recordings; i += Clients) {
        // To one server and then the other, while the other clients send the same
        // recording the other way round.
        for (int Turn = 0; Turn < 2; ++Turn) {
          // i and c differ by a multiple of 20, so their sum is even and Turn alone picks the
          // server: A for 0, B for 1.
          const ServerProcess& To = ((i + Turn + c) % 2 == 0) ? A : B;
          // The second turn is shifted by 10: client 3 sends recording 3 to A and 13 to B, while
          // client 13 sends 13 to A. The remainder wraps 193 + 10 round to 3.
          Reply R = HttpPost(To.Url() + "/api/runs", Sent[(i + Turn * Clients / 2) % Recordings]);
          if (R.Status == 201) {
            ++Entered;
          } else if (R.Status == 200) {
            ++Repeated;
          } else {
            ++Failed;
          }
        }
      }
    });
  }
  for (std::thread& T : Threads) T.join();
  EXPECT_EQ(Failed.load(), 0) << A.Errors() << B.Errors();
  // Of the 400 posts, one per recording must create the entry and the other must find it there.
  EXPECT_EQ(Entered.load(), Recordings);
  EXPECT_EQ(Repeated.load(), Recordings);

  std::map<std::string, int> Seen;
  // Reads offsets 0, 100 and 200; the last page lies past the expected entries and would show any
  // surplus.
  for (int Offset = 0; Offset < Recordings + 100; Offset += 100) {
    const ServerProcess& From = Offset % 200 == 0 ? A : B;
    Reply R = HttpGet(From.Url() + "/api/hall?limit=100&offset=" + std::to_string(Offset));
    ASSERT_EQ(R.Status, 200);
    nlohmann::json Page = nlohmann::json::parse(R.Body);
    for (const auto& E : Page["entries"]) ++Seen[E["name"].get<std::string>()];
  }
  EXPECT_EQ(Seen.size(), static_cast<size_t>(Recordings));
  // Looking up a missing name adds it with 0, so the size is checked before this loop.
  for (int i = 0; i < Recordings; ++i) EXPECT_EQ(Seen["Player " + std::to_string(i)], 1) << i;
}

INSTANTIATE_TEST_SUITE_P(Databases, ServerLoadTest, ::testing::Values(Db::Sqlite, Db::Postgres),
                         [](const ::testing::TestParamInfo<Db>& I) {
                           return I.param == Db::Sqlite ? "Sqlite" : "Postgres";
                         });

} // namespace
