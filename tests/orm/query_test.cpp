/*
 * Tests the SQL text helpers. HexLiteral turns arbitrary bytes into a 0x literal of upper-case hex
 * digits. Query collects conditions through Where, and Render joins them into one AND chain with
 * each condition in parentheses, expanding a list argument into one placeholder per element.
 * Render returns text, args and an error, and it rejects a condition whose placeholders and
 * arguments differ in number.
 */
#include <gtest/gtest.h>

#include "orm/conditions.h"
#include "orm/query.h"

namespace {

using teleop::orm::Bytes;
using teleop::orm::HexLiteral;
using teleop::orm::Query;
using teleop::orm::Value;

TEST(OrmHexLiteral, OnlyUpperCaseHexDigitsReachTheText) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string hex = HexLiteral(all);
  // Two hex digits per byte plus the 0x prefix: 2 + 256 × 2 = 514.
  ASSERT_EQ(hex.size(), 2 + 512u);
  EXPECT_EQ(hex.substr(0, 6), "0x0001");
  EXPECT_EQ(hex.substr(hex.size() - 4), "FEFF");
  EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF", 2), std::string::npos);

  // An empty input still yields a complete literal, and a quote or semicolon reaches the text only
  // as its hex digits.
  EXPECT_EQ(HexLiteral(""), "0x00");
  EXPECT_EQ(HexLiteral("'; DROP"), "0x273B2044524F50");
  std::string seq;
  for (int b = 0; b < 16; ++b) seq.push_back(static_cast<char>(b));
  EXPECT_EQ(HexLiteral(seq), "0x000102030405060708090A0B0C0D0E0F");
}

TEST(OrmQuery, RendersConditionsInOrderWithListsExpanded) {
  struct Case {
    const char* name;
    Query query;
    std::string text;
    std::vector<Value> args;
  };
  const Bytes a{"a"}, b{"bb"};
  // A list after IN turns its ? into (?,?) and spreads its elements into args. An already
  // parenthesised (?) is not wrapped again, and an empty list renders as (NULL) with no args.
  const Case cases[] = {
      {"none", Query{}, "", {}},
      {"one list", Query{}.Where("id IN ?", {std::vector<Bytes>{a, b}}), "(id IN (?,?))", {a, b}},
      {"empty list matches nothing", Query{}.Where("id IN ?", {std::vector<Bytes>{}}), "(id IN (NULL))", {}},
      {"parenthesised placeholder",
       Query{}.Where("id in (?)", {std::vector<Bytes>{a, b}}),
       "(id in (?,?))",
       {a, b}},
      {"or group stays together",
       Query{}
           .Where("customer_id = 0x01")
           .Where("a LIKE ? OR b LIKE ?", {std::string("%x%"), std::string("%x%")}),
       "(customer_id = 0x01) AND (a LIKE ? OR b LIKE ?)",
       {std::string("%x%"), std::string("%x%")}},
  };
  for (const auto& c : cases) {
    auto [sql, err] = c.query.Render();
    ASSERT_FALSE(err) << c.name << ": " << *err;
    EXPECT_EQ(sql.text, c.text) << c.name;
    EXPECT_EQ(sql.args, c.args) << c.name;
  }
}

// A ? with no argument fails, and so does an argument with no ?.
TEST(OrmQuery, PlaceholderAndArgumentCountsMustAgree) {
  EXPECT_TRUE(Query{}.Where("a = ?").Render().error);
  EXPECT_TRUE(Query{}.Where("a = 1", {int64_t{1}}).Render().error);
}

}  // namespace
