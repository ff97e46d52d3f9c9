#pragma once

// The query that list hooks narrow: conditions made of SQL fragments with "?"
// placeholders and their bound arguments, joined by AND in the order added.
// Request values reach a statement only as bound arguments or as the hex
// literals of conditions.h.

#include <optional>
#include <string>
#include <vector>

#include "orm/value.h"

namespace teleop::orm {

class Query {
 public:
  struct Condition {
    std::string sql;
    std::vector<Value> args;
    bool operator==(const Condition&) const = default;
  };

  // Adds one condition; one argument per "?" in `sql`.
  Query& Where(std::string sql, std::vector<Value> args = {});

  const std::vector<Condition>& Conditions() const { return conditions_; }

  // The conditions as one MySQL WHERE expression (without the keyword), each
  // in parentheses so an OR inside one never widens another. A byte-string
  // list argument becomes one placeholder per element, "(NULL)" when empty,
  // so it matches no row. Fails when placeholders and arguments differ in
  // number.
  struct Sql {
    std::string text;
    std::vector<Value> args;
  };
  Result<Sql> Render() const;

  bool operator==(const Query&) const = default;

 private:
  std::vector<Condition> conditions_;
};

// What a list hook gives back: the narrowed query, or none beside an error.
using Listed = Result<std::optional<Query>>;

}  // namespace teleop::orm
