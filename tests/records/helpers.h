#pragma once

// Shared pieces of the record tests: identifiers, expected column tables and
// list-hook results.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "orm/query.h"
#include "orm/schema.h"
#include "util/context.h"
#include "utils/uuid.pb.h"

namespace teleop::testing {

// A 16-byte identifier whose bytes are seed, seed+1, ...
inline utils::UUID Id(int seed, int length = 16) {
  utils::UUID id;
  std::string bytes;
  for (int i = 0; i < length; ++i) bytes.push_back(static_cast<char>(seed + i));
  id.set_uuid(bytes);
  return id;
}

inline utils::UUIDs Ids(const std::vector<utils::UUID>& ids) {
  utils::UUIDs out;
  for (const auto& id : ids) *out.add_uuids() = id;
  return out;
}

inline const util::Context& Ctx() {
  static const util::Context ctx;
  return ctx;
}

// One column as a record's table states it. `type` is the declared SQL type,
// empty when the column has none.
struct ExpectedColumn {
  const char* field;
  const char* name;
  orm::Kind kind;
  const char* type = "";
  const char* default_expr = "";
  bool primary_key = false;
  const char* index = "";
  bool auto_increment = false;
};

inline void ExpectTable(const orm::Table& got, const char* name, const std::vector<ExpectedColumn>& want) {
  SCOPED_TRACE(name);
  EXPECT_EQ(got.name, name);
  ASSERT_EQ(got.columns.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const orm::Column& c = got.columns[i];
    const ExpectedColumn& w = want[i];
    SCOPED_TRACE(w.field);
    EXPECT_EQ(c.field, w.field);
    EXPECT_EQ(c.name, w.name);
    EXPECT_EQ(orm::KindName(c.kind), orm::KindName(w.kind));
    EXPECT_EQ(c.sql_type, w.type);
    EXPECT_EQ(c.default_expr, w.default_expr);
    EXPECT_EQ(c.primary_key, w.primary_key);
    EXPECT_EQ(c.auto_increment, w.auto_increment);
    EXPECT_EQ(c.index, w.index);
  }
}

// The key most records share, and the link columns of relations.
inline constexpr const char* kKeyType = "binary(16)";
inline constexpr const char* kKeyDefault = "(UUID_TO_BIN(UUID()))";

// What a list hook gave back: conditions added (none when `query` is
// missing) and the error.
struct HookOutcome {
  std::optional<std::vector<orm::Query::Condition>> conditions;  // nullopt: missing query
  std::optional<std::string> error;
};

inline HookOutcome Outcome(const orm::Listed& r) {
  HookOutcome out;
  if (r.value) out.conditions = r.value->Conditions();
  out.error = r.error;
  return out;
}

inline void ExpectOutcome(const HookOutcome& got, const HookOutcome& want, const std::string& name) {
  SCOPED_TRACE(name);
  EXPECT_EQ(got.error, want.error);
  ASSERT_EQ(got.conditions.has_value(), want.conditions.has_value());
  if (!want.conditions) return;
  ASSERT_EQ(got.conditions->size(), want.conditions->size());
  for (size_t i = 0; i < want.conditions->size(); ++i) {
    EXPECT_EQ((*got.conditions)[i].sql, (*want.conditions)[i].sql);
    EXPECT_TRUE((*got.conditions)[i].args == (*want.conditions)[i].args) << (*want.conditions)[i].sql;
  }
}

inline orm::Bytes B(const utils::UUID& id) { return orm::Bytes{id.uuid()}; }

}  // namespace teleop::testing
