/*
 * Checks the two name-case patterns once BuildNameCasePatterns has run: their exact source text,
 * and what applying them in turn does to camel-case names. The first pass uses GlobalReplace to
 * split off capitalised words. The second then splits any capital that follows a lower-case letter
 * or digit.
 */
#include <gtest/gtest.h>

#include <string>

#include "query/name_case.h"

namespace {

using teleop::query::AllCapitalPattern;
using teleop::query::FirstCapitalPattern;

TEST(NameCase, PatternsAndWhatTheyMark) {
  // The patterns are built before either accessor is read.
  teleop::query::BuildNameCasePatterns();
  EXPECT_EQ(FirstCapitalPattern().pattern(), "(.)([A-Z][a-z]+)");
  EXPECT_EQ(AllCapitalPattern().pattern(), "([a-z0-9])([A-Z])");
  struct Case {
    std::string name;
    std::string first;  // after marking capitalised words
    std::string all;    // and then capitals after lower case or digits
  };
  const Case cases[] = {
      {"HTTPServerName", "HTTP_ServerName", "HTTP_Server_Name"},  // matches do not overlap
      {"fieldPath", "field_Path", "field_Path"},
      {"pageID2X", "pageID2X", "page_ID2_X"},
      {"a", "a", "a"},
  };
  for (const auto& c : cases) {
    std::string s = c.name;
    // For "HTTPServerName", the first match is "PServer", giving "HTTP_ServerName". "Name" is not
    // split, because its preceding 'r' was already consumed by that match. The second pass then
    // splits "rN", giving "HTTP_Server_Name".
    RE2::GlobalReplace(&s, FirstCapitalPattern(), "\\1_\\2");
    EXPECT_EQ(s, c.first) << c.name;
    RE2::GlobalReplace(&s, AllCapitalPattern(), "\\1_\\2");
    EXPECT_EQ(s, c.all) << c.name;
  }
}

}  // namespace
