/*
 * Tests TargetInfo JSON. The code is written as a status name for 0 through 16 and as decimal text
 * otherwise, empty message and target are left out, and strings escape HTML characters. Reading
 * matches names without regard to letter case, maps unknown names to 2 and an empty name to 0. On
 * any error it returns a non-empty text and leaves the message unchanged.
 */
#include <gtest/gtest.h>

#include "rpc/target_info.h"

namespace {

using querykit::rpc::TargetInfo;
using teleop::rpc::MarshalJSON;
using teleop::rpc::UnmarshalJSON;

TargetInfo Info(int32_t code, std::string message, std::string target) {
  TargetInfo t;
  t.set_code(code);
  t.set_message(message);
  t.set_target(target);
  return t;
}

TEST(TargetInfoJson, Writes) {
  struct Case {
    TargetInfo info;
    std::string want;
  };
  // Codes 20 and -1 have no name, so they appear as decimal text. U+2028 is escaped, and an
  // invalid byte becomes U+FFFD.
  const Case cases[] = {
      {Info(5, "x", ""), R"({"code":"NOT_FOUND","message":"x"})"},
      {Info(12, "", ""), R"({"code":"NOT_IMPLEMENTED"})"},
      {Info(0, "", "t"), R"({"code":"OK","target":"t"})"},
      {Info(16, "m", "t"), R"({"code":"UNAUTHENTICATED","message":"m","target":"t"})"},
      {Info(20, "", ""), R"({"code":"20"})"},
      {Info(-1, "", ""), R"({"code":"-1"})"},
      {Info(3, "a<b>&c \"q\"\n", "\u2028"),
       R"({"code":"INVALID_ARGUMENT","message":"a\u003cb\u003e\u0026c \"q\"\n","target":"\u2028"})"},
      {Info(2, "bad \xff", ""), "{\"code\":\"UNKNOWN\",\"message\":\"bad \xef\xbf\xbd\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(MarshalJSON(c.info), c.want) << c.info.ShortDebugString();
}

TEST(TargetInfoJson, Reads) {
  struct Case {
    std::string json;
    int32_t code;
    std::string message, target;
  };
  // Both UNIMPLEMENTED and NOT_IMPLEMENTED read as 12. Numeric text such as "12" is not a name and
  // gives 2, missing fields end empty, unknown keys are ignored, and null clears everything.
  const Case cases[] = {
      {R"({"code":"NOT_IMPLEMENTED"})", 12, "", ""},
      {R"({"code":"unimplemented"})", 12, "", ""},
      {R"({"code":"Not_Implemented"})", 12, "", ""},
      {R"({"code":"not_found","message":"m","target":"t"})", 5, "m", "t"},
      {R"({"code":"ınternal"})", 13, "", ""},  // dotless i upper-cases to I
      {R"({"code":"bogus"})", 2, "", ""},
      {R"({"code":"12"})", 2, "", ""},
      {R"({"code":""})", 0, "", ""},
      {R"({"message":"a\u003cb","other":"x"})", 0, "a<b", ""},
      {"{}", 0, "", ""},
      {"null", 0, "", ""},
  };
  for (const auto& c : cases) {
    // t starts as code 9 with old strings, so each case shows that reading replaces all three
    // fields, even with empty values.
    TargetInfo t = Info(9, "old", "old");
    EXPECT_EQ(UnmarshalJSON(c.json, &t), "") << c.json;
    EXPECT_EQ(t.code(), c.code) << c.json;
    EXPECT_EQ(t.message(), c.message) << c.json;
    EXPECT_EQ(t.target(), c.target) << c.json;
  }
}

TEST(TargetInfoJson, BadInputLeavesTheMessage) {
  // A number for code, null for message, a non-object, truncated or empty input, and trailing text
  // after the object are each rejected.
  for (const char* bad :
       {R"({"code":5})", R"({"message":null})", "[1]", "\"x\"", "{", "", "{\"code\":\"OK\"} x"}) {
    TargetInfo t = Info(9, "old", "old");
    EXPECT_NE(UnmarshalJSON(bad, &t), "") << bad;
    EXPECT_EQ(t.code(), 9) << bad;
    EXPECT_EQ(t.message(), "old") << bad;
  }
}

TEST(TargetInfoJson, RoundTrip) {
  // Covers every named code plus one past each end. -1 and 17 come back as 2 because their decimal
  // text is not a known name.
  for (int32_t code = -1; code <= 17; ++code) {
    const TargetInfo in = Info(code, "<&> \"", "f\\");
    TargetInfo out;
    ASSERT_EQ(UnmarshalJSON(MarshalJSON(in), &out), "");
    EXPECT_EQ(out.code(), code >= 0 && code <= 16 ? code : 2) << code;
    EXPECT_EQ(out.message(), in.message());
    EXPECT_EQ(out.target(), in.target());
  }
}

}  // namespace
