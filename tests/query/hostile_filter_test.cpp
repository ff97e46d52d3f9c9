// Filters as a hostile client could send or build them: each ends with an
// error (or an answer) in bounded time, never a crash or a hang.

#include <gtest/gtest.h>

#include <google/protobuf/arena.h>

#include <chrono>

#include "query/filter.h"

namespace {

using namespace querykit::api;
using namespace teleop::query;

// Left-nested operators on an arena, which frees them without recursing.
Filtering* Nested(google::protobuf::Arena* arena, int depth) {
  auto* f = google::protobuf::Arena::CreateMessage<Filtering>(arena);
  LogicalOperator* op = f->mutable_operator_();
  // The loop runs depth − 1 times, so the chain holds exactly `depth` operators, and only the
  // innermost one gets a string condition on field "s". For example, depth 3 gives operator_, its
  // left operator and that one's left operator.
  for (int i = 1; i < depth; ++i) op = op->mutable_left_operator();
  op->mutable_left_string_condition()->add_field_path("s");
  return f;
}

// Builds a one-field MATCH condition: `field` becomes the condition's only path and `pattern` its
// value.
Filtering Match(std::string field, std::string pattern) {
  Filtering f;
  auto* c = f.mutable_string_condition();
  c->add_field_path(std::move(field));
  c->set_value(std::move(pattern));
  c->set_type(StringCondition::MATCH);
  return f;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(HostileFilter, EndsWithAnError) {
  google::protobuf::Arena arena;
  // 100,000 'a' characters then a 'b', giving each pattern a long subject to scan.
  const std::string text = Repeat("a", 100000) + "b";
  PlainRecord rec;
  // "bad" holds bytes that are not valid UTF-8. Only the test below reads it.
  rec.Field("s", std::nullopt, text).Field("bad", std::nullopt, std::string("\xff\xfe a \xc3"));

  struct Case {
    const char* label;
    const Filtering* filtering;
    std::string error;  // the start of the error's text
  };
  // The chain at exactly kMaxFilterDepth is copied out of the arena. It is expected to come back
  // without an error.
  const Filtering deep_ok = *Nested(&arena, kMaxFilterDepth);
  const Filtering huge_alternation = Match("s", Repeat("(ab|cd)", 120000));
  const Filtering huge_literal = Match("s", std::string(1 << 20, 'x'));
  const Filtering huge_repeat = Match("s", "((a{1000}){1000}){1000}");
  const Filtering bad_utf8_pattern = Match("s", "a\xff");
  const Filtering bad_utf8_path = Match("\xff", "a");
  // The two deeper chains are passed as arena pointers rather than copied.
  const Case cases[] = {
      {"nesting at the limit", &deep_ok, ""},
      {"nested one too deep", Nested(&arena, kMaxFilterDepth + 1),
       "filtering nested deeper than 1000 operators"},
      {"nested a million deep", Nested(&arena, 1000000), "filtering nested deeper than 1000 operators"},
      {"huge alternation", &huge_alternation, "pattern too large"},
      {"1 MB literal pattern", &huge_literal, "pattern too large"},
      {"nested repetition", &huge_repeat, "invalid repetition size"},
      {"invalid UTF-8 in the pattern", &bad_utf8_pattern, "invalid UTF-8"},
      {"invalid UTF-8 in the path", &bad_utf8_path, "\xff is not a string type"},
  };
  for (const auto& c : cases) {
    // Each case is timed separately, so a single slow case fails on its own label.
    const auto start = std::chrono::steady_clock::now();
    const FilterResult got = Filter(c.filtering, rec);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.label;
    // Every case, including the one accepted at the limit, must come back as not passing.
    EXPECT_FALSE(got.pass) << c.label;
    const std::string error = got.error ? ErrorText(*got.error) : "";
    // Only the start of the error text is compared, so the filter may add detail after it. The
    // next check is needed because an empty expected prefix would otherwise match any error.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.label << ": " << error;
    EXPECT_EQ(error.empty(), c.error.empty()) << c.label;
  }
}

TEST(HostileFilter, BacktrackingPatternsRunInLinearTime) {
  const std::string text = std::string(100000, 'a') + "!";
  PlainRecord rec;
  rec.Field("s", std::nullopt, text).Field("bad", std::nullopt, std::string("\xff\xfe a \xc3"));
  const auto start = std::chrono::steady_clock::now();
  // The text ends in "!", so none of these patterns can match it. The filter must answer "no
  // match" with no error rather than refusing the pattern.
  for (const char* pattern : {"(a+)+$", "(a|aa)+$", "(a*)*b", "^(a|a?)+$"}) {
    const auto f = Match("s", pattern);
    const FilterResult got = Filter(&f, rec);
    EXPECT_FALSE(got.pass) << pattern;
    EXPECT_FALSE(got.error) << pattern;
  }
  // One ten-second budget covers all four patterns together.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // Text that is not UTF-8 is matched, not refused.
  const auto f = Match("bad", " a ");
  EXPECT_TRUE(Filter(&f, rec).pass);
}

}  // namespace
