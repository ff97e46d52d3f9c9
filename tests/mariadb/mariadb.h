#pragma once

// A private MariaDB server for the tests of one binary: started on first use
// on its own socket and data folder (no network port, no system service),
// stopped and removed when the binary's tests end. Works as root and as any
// other user.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "orm/query.h"
#include "orm/schema.h"
#include "orm/value.h"

namespace teleop::testing {

using Rows = std::vector<std::vector<orm::Value>>;

class MariaDb {
 public:
  // The server of this binary; ends the test binary when it cannot start.
  static MariaDb& Get();

  // Runs one statement with its arguments bound to its "?".
  orm::Error Exec(const std::string& sql, const std::vector<orm::Value>& args = {});
  // Runs a SELECT whose result columns have the given kinds.
  orm::Result<Rows> Select(const std::string& sql, const std::vector<orm::Value>& args,
                           const std::vector<orm::Kind>& kinds);

  // (Re)creates the table of a column table.
  orm::Error CreateTable(const orm::Table& table);
  // Inserts one row; `omit` names columns left to their database default.
  orm::Error Insert(const orm::Table& table, const std::vector<orm::Value>& values,
                    const std::set<std::string>& omit = {});
  // Every column of the rows that `where` selects, ordered by the key.
  orm::Result<Rows> Fetch(const orm::Table& table, const orm::Query& where = {});

  // Row-type forms of the above.
  template <class Row>
  orm::Error CreateTable() {
    return CreateTable(Row::Schema());
  }
  template <class Row>
  orm::Error Insert(const Row& row, const std::set<std::string>& omit = {}) {
    return Insert(Row::Schema(), row.Values(), omit);
  }
  template <class Row>
  orm::Result<std::vector<Row>> Read(const orm::Query& where = {}) {
    auto [rows, err] = Fetch(Row::Schema(), where);
    std::vector<Row> out;
    for (const auto& values : rows) {
      if (err) break;
      err = out.emplace_back().Scan(values);
    }
    return {std::move(out), std::move(err)};
  }

  ~MariaDb();
  class Server;

 private:
  MariaDb() = default;
  std::unique_ptr<Server> server_;
};

// The CREATE TABLE statement of a column table in MySQL's dialect, every
// column name quoted.
std::string CreateTableSql(const orm::Table& table);

// What MariaDB spells differently from MySQL: the key's default expression
// and the "bytea" type. Nothing else is changed.
std::string ForMariaDb(std::string sql);

}  // namespace teleop::testing
