// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// One connection to the database, as the store uses it: named statements prepared once,
// run with text parameters, giving rows of text. Each backend has its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

using Row = std::vector<std::string>;

class Connection {
public:
  virtual ~Connection() = default;
  // Runs the statement prepared as Name; throws std::runtime_error on failure.
  virtual std::vector<Row> Run(const std::string& Name, const std::vector<std::string>& Params) = 0;
  virtual void Begin() = 0; // a transaction that writes
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
};

// The statements, named, in PostgreSQL's form ($1, $2, ...); SQLite takes them with ?1, ?2.
struct Statement {
  const char* Name;
  const char* Text;
};
extern const Statement Statements[];
extern const size_t StatementCount;

// The schema's version that this server makes, and its steps from each older one.
inline constexpr int SchemaVersion = 1;

std::unique_ptr<Connection> OpenSqliteConnection(const std::string& Path, bool MakeSchema);
std::unique_ptr<Connection> OpenPostgresConnection(const std::string& Url, bool MakeSchema);
