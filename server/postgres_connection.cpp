// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The store on PostgreSQL, which any number of servers share: every statement is prepared
// once per connection and run with its values as parameters.
#include <libpq-fe.h>

#include <stdexcept>

#include "server/connection.h"

namespace {

// Each step from the schema's version before it; run in the transaction that makes the
// schema, in order.
const char* const Steps[][6] = {
    {"CREATE TABLE recordings (id BIGSERIAL PRIMARY KEY, hash TEXT NOT NULL UNIQUE, "
     "body TEXT NOT NULL, link TEXT NOT NULL, received TIMESTAMPTZ NOT NULL DEFAULT now())",
     "CREATE TABLE runs (id BIGSERIAL PRIMARY KEY, game TEXT NOT NULL UNIQUE, "
     "recording BIGINT NOT NULL REFERENCES recordings (id), name TEXT NOT NULL, "
     "score INTEGER NOT NULL, level INTEGER NOT NULL, time INTEGER NOT NULL)",
     "CREATE INDEX runs_by_rank ON runs (score DESC, id)",
     "CREATE INDEX runs_by_level ON runs (level, score DESC, id)",
     "CREATE TABLE recording_runs (recording BIGINT NOT NULL REFERENCES recordings (id), "
     "run BIGINT NOT NULL REFERENCES runs (id), position INTEGER NOT NULL, "
     "PRIMARY KEY (recording, position))",
     nullptr},
};

// Servers that start together make the schema one after the other.
constexpr const char* SchemaLock = "SELECT pg_advisory_xact_lock(5711203)";

// Owns one libpq connection for its whole life. Every result goes through Rows, which frees it and
// turns a failure into an exception, so callers need not look at a status. The constructor first
// prepares the transaction statements, then brings the schema up to date if asked, and last
// prepares the shared Statements, because PostgreSQL looks up a statement's tables when it is
// prepared.
class PostgresConnection : public Connection {
public:
  PostgresConnection(const std::string& Url, bool MakeSchema) : Db(PQconnectdb(Url.c_str())) {
    if (PQstatus(Db) != CONNECTION_OK) {
      // Copied before PQfinish, which frees the message along with the connection. A connection
      // that failed has to be finished too.
      std::string Why = PQerrorMessage(Db);
      PQfinish(Db);
      throw std::runtime_error("cannot reach the database: " + Why);
    }
    Prepare("begin", "BEGIN");
    Prepare("commit", "COMMIT");
    Prepare("rollback", "ROLLBACK");
    if (MakeSchema) {
      Run("begin", {});
      try {
        // Taken before the version is read, so that a server that waited here sees the version the
        // one before it committed. The lock is freed when the transaction ends, either way.
        Once(SchemaLock);
        Once("CREATE TABLE IF NOT EXISTS stavrek_schema (version INTEGER NOT NULL)");
        Prepare("version", "SELECT version FROM stavrek_schema");
        std::vector<Row> Rows = Run("version", {});
        // A table just created has no row and counts as version 0, so all steps run.
        int Version = Rows.empty() ? 0 : std::stoi(Rows[0].at(0));
        if (Version > SchemaVersion) throw std::runtime_error("the database is of a newer server");
        // Steps[V] leads from version V to V + 1, and its list ends at the null pointer.
        // PostgreSQL undoes table changes with the transaction, so a step that fails leaves the
        // old schema whole.
        for (int V = Version; V < SchemaVersion; ++V) {
          for (const char* const* Step = Steps[V]; *Step; ++Step) Once(*Step);
        }
        // Clearing the table before the insert keeps it at a single row, the one read above.
        Once("DELETE FROM stavrek_schema");
        Prepare("set_version", "INSERT INTO stavrek_schema (version) VALUES ($1)");
        Run("set_version", {std::to_string(SchemaVersion)});
        Run("commit", {});
      } catch (...) {
        // The destructor does not run when a constructor throws, so the connection is closed by
        // hand here, after the rollback that still needs it.
        Rollback();
        PQfinish(Db);
        throw;
      }
    }
    for (size_t I = 0; I < StatementCount; ++I) Prepare(Statements[I].Name, Statements[I].Text);
  }

  ~PostgresConnection() override { PQfinish(Db); }

  std::vector<Row> Run(const std::string& Name, const std::vector<std::string>& Params) override {
    std::vector<const char*> Values;
    // The pointers borrow from Params, which outlives the call. Values go as text, since no
    // lengths or formats are given.
    for (const std::string& P : Params) Values.push_back(P.c_str());
    PGresult* R = PQexecPrepared(Db, Name.c_str(), static_cast<int>(Values.size()), Values.data(),
                                 nullptr, nullptr, 0);
    return Rows(R, Name);
  }

  void Begin() override { Run("begin", {}); }
  void Commit() override { Run("commit", {}); }
  void Rollback() override {
    // Does nothing outside a transaction. The result is dropped unchecked, so a failing rollback
    // does not throw and hide the error that led to it.
    if (PQtransactionStatus(Db) != PQTRANS_IDLE)
      PQclear(PQexecPrepared(Db, "rollback", 0, nullptr, nullptr, nullptr, 0));
  }

private:
  // Takes over R and clears it on both paths. A command that returns no rows gives an empty list,
  // and a database null comes out as an empty string.
  std::vector<Row> Rows(PGresult* R, const std::string& Name) {
    ExecStatusType Status = PQresultStatus(R);
    if (Status != PGRES_COMMAND_OK && Status != PGRES_TUPLES_OK) {
      std::string Why = PQresultErrorMessage(R);
      PQclear(R);
      throw std::runtime_error("database: " + Name + ": " + Why);
    }
    std::vector<Row> Out;
    for (int I = 0; I < PQntuples(R); ++I) {
      Row Each;
      for (int C = 0; C < PQnfields(R); ++C)
        Each.emplace_back(PQgetvalue(R, I, C), static_cast<size_t>(PQgetlength(R, I, C)));
      Out.push_back(std::move(Each));
    }
    PQclear(R);
    return Out;
  }

  void Prepare(const char* Name, const char* Text) {
    // No parameter types are given, so the server works them out from the statement.
    PGresult* R = PQprepare(Db, Name, Text, 0, nullptr);
    Rows(R, Name);
  }

  // A statement of the schema's own, without parameters, prepared unnamed and run once.
  void Once(const char* Text) {
    // The text stands in for the name, so an error shows which statement failed. Each unnamed
    // statement replaces the one before.
    Rows(PQprepare(Db, "", Text, 0, nullptr), Text);
    Rows(PQexecPrepared(Db, "", 0, nullptr, nullptr, nullptr, 0), Text);
  }

  PGconn* Db;
};

} // namespace

std::unique_ptr<Connection> OpenPostgresConnection(const std::string& Url, bool MakeSchema) {
  return std::make_unique<PostgresConnection>(Url, MakeSchema);
}
