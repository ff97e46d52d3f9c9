/*
 * Tests the FieldInfo JSON helpers. AddField appends a text under a field name, and MarshalJSON
 * writes the fields as a key-sorted object of string arrays with HTML characters escaped.
 * UnmarshalJSON appends parsed arrays to an existing message and returns an empty string on
 * success or an error text otherwise.
 */
#include <gtest/gtest.h>

#include "rpc/field_info.h"

namespace {

using querykit::rpc::FieldInfo;
using teleop::rpc::AddField;
using teleop::rpc::MarshalJSON;
using teleop::rpc::UnmarshalJSON;
using Texts = std::vector<std::string>;

// Copies the field's repeated texts into a vector for comparison, so the field must already exist.
Texts Of(const FieldInfo& info, const std::string& field) {
  const auto& list = info.fields().at(field).values();
  return {list.begin(), list.end()};
}

TEST(FieldInfo, AddFieldKeepsOrder) {
  FieldInfo info;
  AddField(&info, "name", "too long");
  AddField(&info, "name", "not unique");
  AddField(&info, "age", "negative");
  EXPECT_EQ(Of(info, "name"), (Texts{"too long", "not unique"}));
  // Keys come out sorted, so age precedes name though it was added later, while texts within a
  // field keep their order of adding.
  EXPECT_EQ(MarshalJSON(info), R"({"age":["negative"],"name":["too long","not unique"]})");
}

TEST(FieldInfo, WritesSortedAndEscaped) {
  EXPECT_EQ(MarshalJSON(FieldInfo()), "{}");
  FieldInfo info;
  (*info.mutable_fields())["b"];
  AddField(&info, "a<", "x & \"y\"");
  // The field b exists only through operator[], yet it is still written as an empty array.
  EXPECT_EQ(MarshalJSON(info), R"({"a\u003c":["x \u0026 \"y\""],"b":[]})");
}

TEST(FieldInfo, ReadingAppends) {
  FieldInfo info;
  AddField(&info, "a", "x");
  // Non-empty arrays append after the texts already held. Empty arrays and null values create no
  // field.
  ASSERT_EQ(UnmarshalJSON(R"({"a":["y","z"],"b":["w"],"c":[],"d":null})", &info), "");
  EXPECT_EQ(Of(info, "a"), (Texts{"x", "y", "z"}));
  EXPECT_EQ(Of(info, "b"), (Texts{"w"}));
  EXPECT_FALSE(info.fields().contains("c"));
  EXPECT_FALSE(info.fields().contains("d"));
  // A top-level null is accepted and changes nothing.
  EXPECT_EQ(UnmarshalJSON("null", &info), "");
  EXPECT_EQ(info.fields().size(), 2u);

  FieldInfo back;
  ASSERT_EQ(UnmarshalJSON(MarshalJSON(info), &back), "");
  EXPECT_EQ(Of(back, "a"), (Texts{"x", "y", "z"}));
}

TEST(FieldInfo, BadInputLeavesTheMessage) {
  // A string or object where an array belongs, a non-string element, a non-object document and
  // truncated JSON are all rejected. The second case shows that a valid earlier field is not kept
  // when a later one fails.
  for (const char* bad : {R"({"a":"x"})", R"({"a":["x"],"b":[1]})", R"({"a":{}})", "[]", "\"x\"", "{"}) {
    FieldInfo info;
    AddField(&info, "a", "old");
    EXPECT_NE(UnmarshalJSON(bad, &info), "") << bad;
    EXPECT_EQ(info.fields().size(), 1u) << bad;
    EXPECT_EQ(Of(info, "a"), Texts{"old"}) << bad;
  }
}

}  // namespace
