/*
 * Tests teleop's Go-style formatting helpers. Sprintf must handle verbs, widths, flags and %%, and
 * mark missing and extra arguments. It must print containers, an empty optional and a null
 * pointer, floats under %v, and protobuf messages in short text form. Sprint and Sprintln must
 * follow the spacing rules for their operands.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "cloud/robot_ping.pb.h"
#include "log/format.h"

namespace {

using teleop::Sprint;
using teleop::Sprintf;
using teleop::Sprintln;

TEST(Sprintf, GoVerbs) {
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {Sprintf("ErrorCode: %d,main arm socket connect error", 101300013),
       "ErrorCode: 101300013,main arm socket connect error"},
      {Sprintf("%v|%v|%v", true, 3, "x"), "true|3|x"},
      {Sprintf("%s:%d", std::string("a"), -7), "a:-7"},
      {Sprintf("%5d|%-5d|%05d", 42, 42, -42), "   42|42   |-0042"},
      {Sprintf("%.2f %f", 3.14159, 1.5), "3.14 1.500000"},
      {Sprintf("%x %X %q", 255, 255, "a\"b"), "ff FF \"a\\\"b\""},
      {Sprintf("100%%"), "100%"},
      {Sprintf("%d %d", 1), "1 %!d(MISSING)"},
      {Sprintf("%d", 1, 2), "1%!(EXTRA 2)"},
      {Sprintf("%v", std::vector<int>{1, 2, 3}), "[1 2 3]"},
      {Sprintf("%v", std::optional<int>()), "<nil>"},
      {Sprintf("%v", static_cast<const int*>(nullptr)), "<nil>"},
      {Sprintf("%s|%c\n", "page\ntext", '\t'), "page\ntext|\t\n"},  // only the log escapes controls
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Sprintf, FloatsPrintLikeTheCloudPeers) {
  struct Case {
    double v;
    const char* want;
  };
  // %v prints plain digits up to 123456 and switches to exponent form from 1e6 and below 0.0001,
  // keeping every digit needed: 1234567 gives 1.234567e+06.
  const Case cases[] = {
      {0, "0"},         {1.5, "1.5"},        {123456, "123456"},
      {1e6, "1e+06"},   {1234567, "1.234567e+06"}, {0.0001, "0.0001"},
      {0.00001, "1e-05"}, {-2.25, "-2.25"},  {std::numeric_limits<double>::infinity(), "+Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(Sprintf("%v", c.v), c.want) << c.v;
}

TEST(Sprintf, MessagesPrintInShortTextForm) {
  robot_ping::MainArmRequestMsg m;
  m.set_requesttype(robot_ping::GetMainArmId);
  // The message prints as its field name and the enum's name, not its number.
  EXPECT_EQ(Sprintf("send %v", m), "send RequestType: GetMainArmId");
}

TEST(Sprint, BlankOnlyBetweenNonTexts) {
  // Sprint puts a blank only between two adjacent operands that are both non-strings: "n=", 1, 2,
  // "x" gives "n=1 2x". Sprintln separates every operand.
  EXPECT_EQ(Sprint("a", "b"), "ab");
  EXPECT_EQ(Sprint(1, 2), "1 2");
  EXPECT_EQ(Sprint("n=", 1, 2, "x"), "n=1 2x");
  EXPECT_EQ(Sprintln("a", "b", 1), "a b 1");
}

}  // namespace
