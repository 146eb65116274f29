// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The shared Hall of Fame's database: SQLite in a file of its own, or PostgreSQL, which
// any number of servers share. Each value reaches the database as a parameter of a
// prepared statement, never in a statement's text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/events.h"

struct Entry {
  int64_t Id = 0;
  std::string Name;
  int32_t Score = 0;
  int Level = 0;
  int Time = 0;
  int64_t Place = 0; // among every entry, by the game's rule: the higher score first, and of
                     // equal scores the one entered first
  std::string Link;  // the recording, as the page's #replay= fragment holds it
};

struct Entered {
  bool SeenBefore = false; // the very recording was entered before: nothing is new
  bool AnyNew = false;     // at least one of its games was not in the table yet
  std::vector<Entry> Runs; // its games, in the order they were played
};

class Store {
public:
  virtual ~Store() = default;
  // The games of the recording whose SHA-256 is Hash, when it was entered before.
  virtual std::optional<std::vector<Entry>> Known(const std::string& Hash) = 0;
  // Enters the recording with its games, each game once whichever recordings hold it.
  virtual Entered Enter(const std::string& Hash, const std::string& Text, const std::string& Link,
                        const std::vector<RankedGame>& Games) = 0;
  // Best first; Level 0 for every level. Each entry's Place is its place in that list.
  virtual std::vector<Entry> Hall(int Level, int Limit, int64_t Offset) = 0;
  virtual std::optional<Entry> Run(int64_t Id) = 0;
  virtual std::optional<std::string> Recording(int64_t RunId) = 0;
};

// "sqlite:PATH", a bare path, or "postgresql://..." (also "postgres://..."). Makes or
// upgrades the schema in one transaction. Throws std::runtime_error saying what failed.
std::unique_ptr<Store> OpenStore(const std::string& Url);
std::unique_ptr<Store> OpenSqliteStore(const std::string& Path);
std::unique_ptr<Store> OpenPostgresStore(const std::string& Url);
