// Generated row code for every column kind, in memory and on MariaDB.

#include <gtest/gtest.h>

#include <limits>

#include "mariadb/mariadb.h"
#include "ormgen_test/kinds.orm.h"
#include "records/fill.h"
#include "records/helpers.h"

namespace {

using namespace teleop::records;
using namespace teleop::testing;
using teleop::orm::Kind;

// Expected columns of each generated schema, listed in byte-wise order of their row-field names;
// the field Where maps to a column named where.
TEST(OrmKinds, ColumnTables) {
  ExpectTable(EverythingORM::Schema(), "everythings",
              {
                  {"At", "at", Kind::kTime},
                  {"Big", "big", Kind::kInt64},
                  {"Colour", "colour", Kind::kInt32},
                  {"Flag", "flag", Kind::kBool},
                  {"Id", "id", Kind::kIdentifier, kKeyType, kKeyDefault, true},
                  {"Link", "link", Kind::kIdentifier, "binary(16)", "", false, "idx_link"},
                  {"Ratio", "ratio", Kind::kFloat},
                  {"Raw", "raw", Kind::kBytes, "bytea"},
                  {"Small", "small", Kind::kInt32},
                  {"Span", "span", Kind::kDuration},
                  {"Text", "text", Kind::kText, "text"},
                  {"Where", "where", Kind::kMessage, "tinyblob"},
              });
  ExpectTable(CountedORM::Schema(), "counteds",
              {
                  {"Id", "id", Kind::kInt64, "", "", true, "", true},
                  {"Name", "name", Kind::kText},
              });
}

// What a Filled message looks like after a trip through its row; both round-trip tests use it as
// the expected value.
ormgen_test::Everything Stored(int seed) {
  auto m = Filled<ormgen_test::Everything>(seed);
  m.clear_colours();  // a list of scalars has no column
  return m;
}

TEST(OrmKinds, RoundTripDropsOnlyTheScalarList) {
  const auto m = Filled<ormgen_test::Everything>(4);
  ASSERT_GT(m.colours_size(), 0);
  auto [row, err] = ToORM(m, Ctx());
  ASSERT_EQ(err, std::nullopt);
  // Span is stored as one nanosecond count: seconds × 1000000000 plus nanos.
  EXPECT_EQ(row.Span, m.span().seconds() * 1000000000 + m.span().nanos());
  auto [back, err2] = ToPB(row, Ctx());
  ASSERT_EQ(err2, std::nullopt);
  // The message read back equals the original except for colours.
  EXPECT_TRUE(Same(back, Stored(4))) << back.DebugString();

  ormgen_test::Everything huge;
  // int64 max / 2 seconds times a billion exceeds int64, so the stored Span saturates at int64
  // max.
  huge.mutable_span()->set_seconds(std::numeric_limits<int64_t>::max() / 2);
  EXPECT_EQ(ToORM(huge, Ctx()).value.Span, std::numeric_limits<int64_t>::max());
  // A message with no span leaves the optional Span column unset rather than zero.
  EXPECT_FALSE(ToORM(ormgen_test::Everything{}, Ctx()).value.Span.has_value());
}

TEST(OrmKinds, EveryKindOnMariaDb) {
  // Get starts the binary's private server on first use and ends the binary if the server cannot
  // start.
  MariaDb& db = MariaDb::Get();
  // CreateTable recreates the table, so rows left by earlier tests on the same server are gone.
  ASSERT_EQ(db.CreateTable<EverythingORM>(), std::nullopt);
  const std::vector want = {Stored(1), Stored(2)};
  for (const auto& m : want) ASSERT_EQ(db.Insert(ToORM(m, Ctx()).value), std::nullopt);
  auto [rows, err] = db.Read<EverythingORM>();
  ASSERT_EQ(err, std::nullopt);
  ASSERT_EQ(rows.size(), 2u);
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_TRUE(Same(ToPB(rows[i], Ctx()).value, want[i]));

  // The auto-increment key is made by the database when left out.
  ASSERT_EQ(db.CreateTable<CountedORM>(), std::nullopt);
  for (const char* name : {"a", "b"}) {
    ormgen_test::Counted c;
    c.set_name(name);
    // Leaving id out lets the database fill the auto-increment key. The two inserts get 1 and 2 in
    // order, and Read, which orders by the key, returns them that way.
    ASSERT_EQ(db.Insert(ToORM(c, Ctx()).value, {"id"}), std::nullopt);
  }
  auto [counted, err2] = db.Read<CountedORM>();
  ASSERT_EQ(counted.size(), 2u);
  EXPECT_EQ(counted[0].Id, 1);
  EXPECT_EQ(counted[1].Id, 2);
  EXPECT_EQ(counted[1].Name, "b");
}

}  // namespace
