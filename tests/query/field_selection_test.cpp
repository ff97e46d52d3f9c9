/*
 * Tests the helpers that treat a querykit FieldSelection as a tree of named fields. SplitPath
 * breaks a path at a delimiter, Add inserts a path into the tree, Get finds a node and Delete
 * removes one. AllFieldStrings lists every root-to-leaf path by node names, and GoString joins
 * that list with commas. Each helper takes an optional delimiter: with none the path splits at
 * dots, and an empty one splits it into UTF-8 characters.
 */
#include <gtest/gtest.h>

#include <google/protobuf/util/message_differencer.h>

#include <algorithm>

#include "query/field_selection.h"

namespace {

using querykit::api::FieldSelection;
using teleop::query::Add;
using teleop::query::AllFieldStrings;
using teleop::query::Delete;
using teleop::query::Get;
using teleop::query::GoString;
using teleop::query::SplitPath;
using Paths = std::vector<std::string>;

// AllFieldStrings gives no fixed order, so lists of more than one path are sorted before
// comparing.
Paths Sorted(Paths v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(FieldSelection, SplitPath) {
  struct Case {
    std::string path;
    std::optional<std::string_view> delimiter;
    Paths want;
  };
  // Empty segments between or after delimiters are kept, and a delimiter of several bytes works as
  // one unit.
  const Case cases[] = {
      {"a.b.c", std::nullopt, {"a", "b", "c"}},
      {"a..b.", std::nullopt, {"a", "", "b", ""}},
      {"a/b.c", "/", {"a", "b.c"}},
      {"a::b", "::", {"a", "b"}},
      {"ключ.значение", std::nullopt, {"ключ", "значение"}},
      // An empty delimiter splits by character, not by byte; a stray byte is
      // a character of its own.
      {"äb€😀", "", {"ä", "b", "€", "😀"}},
      {"a\xff\xe2\x82", "", {"a", "\xff", "\xe2", "\x82"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitPath(c.path, c.delimiter), c.want) << c.path;
}

TEST(FieldSelection, AddListAndGoString) {
  FieldSelection s;
  Add(&s, "a.b.c");
  EXPECT_EQ(AllFieldStrings(s), Paths{"a.b.c"});
  Add(&s, "a.d");
  EXPECT_EQ(Sorted(AllFieldStrings(s)), (Paths{"a.b.c", "a.d"}));
  const std::string joined = GoString(s);
  // Either order is accepted, since the join follows the unordered list.
  EXPECT_TRUE(joined == "a.b.c,a.d" || joined == "a.d,a.b.c") << joined;

  Add(&s, "");  // nothing
  EXPECT_EQ(AllFieldStrings(s).size(), 2u);
  EXPECT_TRUE(AllFieldStrings(FieldSelection()).empty());
  EXPECT_EQ(GoString(FieldSelection()), "");
}

TEST(FieldSelection, DelimitersBuildTheSameTree) {
  FieldSelection dotted, slashed, chars;
  Add(&dotted, "a.b");
  Add(&slashed, "a/b", "/");
  // Splitting ab into characters builds the same a → b tree as the dotted and slashed forms.
  Add(&chars, "ab", "");
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(dotted, slashed));
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(dotted, chars));
  // Each node stores its own name as well as being the map key under its parent.
  EXPECT_EQ(dotted.fields().at("a").name(), "a");

  FieldSelection unicode;
  Add(&unicode, "ключ.значение");
  Add(&unicode, "名前", "");
  // Splitting 名前 into characters gives two nodes, and they are listed back joined by the default
  // dot.
  EXPECT_EQ(Sorted(AllFieldStrings(unicode)), (Paths{"ключ.значение", "名.前"}));
}

TEST(FieldSelection, ExistingFieldsAreKeptAndNamesNotKeysAreListed) {
  FieldSelection s;
  Add(&s, "a.b");
  (*s.mutable_fields())["a"].set_name("renamed");
  // Add reuses the existing a node and keeps its changed name; listing uses node names, not map
  // keys.
  Add(&s, "a.c");
  EXPECT_EQ(Sorted(AllFieldStrings(s)), (Paths{"renamed.b", "renamed.c"}));
}

TEST(FieldSelection, DeleteAndGet) {
  FieldSelection s;
  Add(&s, "a.b.c");
  Add(&s, "a.d");
  ASSERT_NE(Get(s, "a.b"), nullptr);
  EXPECT_EQ(Get(s, "a.b")->name(), "b");
  EXPECT_EQ(Get(s, "a/b/c", "/")->name(), "c");

  EXPECT_TRUE(Delete(&s, "a.b.c"));
  // The parent stays, now a leaf.
  EXPECT_EQ(Sorted(AllFieldStrings(s)), (Paths{"a.b", "a.d"}));
  // Deleting a path that is no longer there returns false.
  EXPECT_FALSE(Delete(&s, "a.b.c"));

  struct Case {
    const char* path;
    bool found;
  };
  // After the delete, a.b.c.d fails at its missing c, and the empty path names no node.
  const Case cases[] = {{"a.x", false},     {"", false}, {"x.y", false},
                        {"a.b.c.d", false}, {"a", true}, {"a.d", true}};
  for (const auto& c : cases) EXPECT_EQ(Get(s, c.path) != nullptr, c.found) << c.path;

  EXPECT_FALSE(Delete(&s, ""));
  EXPECT_FALSE(Delete(&s, "x.y"));
  FieldSelection empty;
  EXPECT_FALSE(Delete(&empty, "a"));
  // Deleting a top-level node removes its whole subtree.
  EXPECT_TRUE(Delete(&s, "a"));
  EXPECT_TRUE(AllFieldStrings(s).empty());
}

}  // namespace
