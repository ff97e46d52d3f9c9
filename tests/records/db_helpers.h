#pragma once

// Shared pieces of the record tests on MariaDB: store records through ToORM,
// read them back through ToPB, compare, and take a list hook's query.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "mariadb/mariadb.h"
#include "records/helpers.h"
#include "records/records.h"

namespace teleop::testing {

// Stores the records in a fresh table, then reads back the rows `where`
// selects, as records.
template <class Row, class Msg>
std::vector<Msg> StoreAndRead(const std::vector<Msg>& records, const orm::Query& where = {}) {
  MariaDb& db = MariaDb::Get();
  EXPECT_EQ(db.CreateTable<Row>(), std::nullopt);
  for (const Msg& m : records) {
    auto [row, err] = records::ToORM(m, Ctx());
    EXPECT_EQ(err, std::nullopt);
    EXPECT_EQ(db.Insert(row), std::nullopt);
  }
  auto [rows, err] = db.Read<Row>(where);
  EXPECT_EQ(err, std::nullopt);
  std::vector<Msg> out;
  for (const Row& row : rows) {
    auto [m, err2] = records::ToPB(row, Ctx());
    EXPECT_EQ(err2, std::nullopt);
    out.push_back(std::move(m));
  }
  return out;
}

template <class Msg>
void ExpectSame(const std::vector<Msg>& got, const std::vector<Msg>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(got[i], want[i]))
        << got[i].DebugString() << "\nwant\n"
        << want[i].DebugString();
  }
}

// A list hook's query, or the test fails.
inline orm::Query Narrowed(const orm::Listed& r) {
  EXPECT_EQ(r.error, std::nullopt);
  return r.value.value_or(orm::Query{});
}

}  // namespace teleop::testing
