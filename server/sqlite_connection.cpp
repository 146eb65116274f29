// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The store on SQLite: one file that several servers on one machine may share, each
// writer in turn (write-ahead logging, so readers never wait).
#include <sqlite3.h>

#include <map>
#include <stdexcept>

#include "server/connection.h"

namespace {

// Each step from the schema's version before it; run in the transaction that makes the
// schema, in order.
const char* const Steps[] = {
    "CREATE TABLE recordings (id INTEGER PRIMARY KEY, hash TEXT NOT NULL UNIQUE, "
    "body TEXT NOT NULL, link TEXT NOT NULL, received TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"
    "CREATE TABLE runs (id INTEGER PRIMARY KEY, game TEXT NOT NULL UNIQUE, "
    "recording INTEGER NOT NULL REFERENCES recordings (id), name TEXT NOT NULL, "
    "score INTEGER NOT NULL, level INTEGER NOT NULL, time INTEGER NOT NULL);"
    "CREATE INDEX runs_by_rank ON runs (score DESC, id);"
    "CREATE INDEX runs_by_level ON runs (level, score DESC, id);"
    "CREATE TABLE recording_runs (recording INTEGER NOT NULL REFERENCES recordings (id), "
    "run INTEGER NOT NULL REFERENCES runs (id), position INTEGER NOT NULL, "
    "PRIMARY KEY (recording, position));",
};

// Holds one SQLite handle and its prepared statements by name. The constructor opens the file,
// makes or upgrades the schema when asked, then compiles the statement table, which needs the
// schema's tables to exist already. Afterwards queries and transaction steps alike go through Run,
// which takes and returns values as text. The handle is opened without SQLite's own mutex, so two
// threads must not use one connection at once; the store's Lease gives it to a single call at a
// time.
class SqliteConnection : public Connection {
public:
  SqliteConnection(const std::string& Path, bool MakeSchema) {
    int Flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(Path.c_str(), &Db, Flags, nullptr) != SQLITE_OK) {
      // A failed open can still leave a handle, which holds the message and has to be closed. The
      // message is copied first, because closing frees it.
      std::string Why = Db ? sqlite3_errmsg(Db) : "out of memory";
      sqlite3_close(Db);
      throw std::runtime_error("cannot open the database " + Path + ": " + Why);
    }
    // Another server's writer is waited for, not failed.
    sqlite3_busy_timeout(Db, 30000);
    // SQLite keeps this setting per connection and ignores a change to it inside a transaction.
    Plain("PRAGMA foreign_keys = ON");
    if (MakeSchema) {
      Plain("PRAGMA journal_mode = WAL");
      // Of two servers of one version starting together, the second waits here, then finds the
      // first one's version row and runs no step.
      Plain("BEGIN EXCLUSIVE");
      try {
        Plain("CREATE TABLE IF NOT EXISTS stavrek_schema (version INTEGER NOT NULL)");
        int Version = 0;
        Prepare("version", "SELECT version FROM stavrek_schema");
        std::vector<Row> Rows = Run("version", {});
        if (!Rows.empty()) Version = std::stoi(Rows[0].at(0));
        if (Version > SchemaVersion)
          throw std::runtime_error("the database " + Path + " is of a newer server");
        // Steps[V] leads from version V to V + 1. A new file has no version row and starts at 0;
        // one already at SchemaVersion runs nothing.
        for (int V = Version; V < SchemaVersion; ++V) Plain(Steps[V]);
        Plain("DELETE FROM stavrek_schema");
        Plain("INSERT INTO stavrek_schema (version) VALUES (" + std::to_string(SchemaVersion) +
              ")");
        Plain("COMMIT");
      } catch (...) {
        // Called directly, not through Plain, so that a failing rollback cannot throw in place of
        // the first error.
        sqlite3_exec(Db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
      }
    }
    for (size_t I = 0; I < StatementCount; ++I) {
      std::string Text = Statements[I].Text;
      // SQLite numbers $ parameters by first appearance, whatever their digits, but ?3 is always
      // the third. In hall_of_level $3 comes before $1, so unchanged it would receive the limit as
      // the level.
      for (char& C : Text) {
        if (C == '$') C = '?';
      }
      Prepare(Statements[I].Name, Text);
    }
    // Takes the write lock at once, so the wait for another writer happens here and not halfway
    // through the transaction.
    Prepare("begin", "BEGIN IMMEDIATE");
    Prepare("commit", "COMMIT");
    Prepare("rollback", "ROLLBACK");
  }

  ~SqliteConnection() override {
    // SQLite refuses to close a handle that still has unfinalized statements.
    for (auto& [Name, S] : Prepared) sqlite3_finalize(S);
    sqlite3_close(Db);
  }

  std::vector<Row> Run(const std::string& Name, const std::vector<std::string>& Params) override {
    sqlite3_stmt* S = Prepared.at(Name);
    sqlite3_reset(S);
    sqlite3_clear_bindings(S);
    for (size_t I = 0; I < Params.size(); ++I) {
      // Parameters count from 1. SQLite copies the text, since the binding outlasts this call and
      // Params may not.
      sqlite3_bind_text(S, static_cast<int>(I + 1), Params[I].data(),
                        static_cast<int>(Params[I].size()), SQLITE_TRANSIENT);
    }
    std::vector<Row> Rows;
    for (;;) {
      int Status = sqlite3_step(S);
      if (Status == SQLITE_DONE) break;
      if (Status != SQLITE_ROW) {
        std::string Why = sqlite3_errmsg(Db);
        sqlite3_reset(S);
        throw std::runtime_error("database: " + Name + ": " + Why);
      }
      Row R;
      for (int C = 0; C < sqlite3_column_count(S); ++C) {
        // The text is fetched before its length, as the fetch may convert the value. NULL becomes
        // an empty string.
        const unsigned char* T = sqlite3_column_text(S, C);
        R.emplace_back(T ? reinterpret_cast<const char*>(T) : "",
                       static_cast<size_t>(sqlite3_column_bytes(S, C)));
      }
      Rows.push_back(std::move(R));
    }
    sqlite3_reset(S);
    return Rows;
  }

  void Begin() override { Run("begin", {}); }
  void Commit() override { Run("commit", {}); }
  void Rollback() override {
    // SQLite ends the transaction itself on some errors, such as a full disk; a ROLLBACK would
    // then fail and hide the first error.
    if (!sqlite3_get_autocommit(Db)) Run("rollback", {});
  }

private:
  void Prepare(const std::string& Name, const std::string& Text) {
    sqlite3_stmt* S = nullptr;
    if (sqlite3_prepare_v2(Db, Text.c_str(), -1, &S, nullptr) != SQLITE_OK)
      throw std::runtime_error("database: cannot prepare " + Name + ": " + sqlite3_errmsg(Db));
    Prepared[Name] = S;
  }

  // A statement of the schema's own, without parameters.
  void Plain(const std::string& Text) {
    char* Why = nullptr;
    if (sqlite3_exec(Db, Text.c_str(), nullptr, nullptr, &Why) != SQLITE_OK) {
      std::string Error = Why ? Why : "failed";
      sqlite3_free(Why);
      throw std::runtime_error("database: " + Error);
    }
  }

  sqlite3* Db = nullptr;
  std::map<std::string, sqlite3_stmt*> Prepared;
};

} // namespace

std::unique_ptr<Connection> OpenSqliteConnection(const std::string& Path, bool MakeSchema) {
  return std::make_unique<SqliteConnection>(Path, MakeSchema);
}
