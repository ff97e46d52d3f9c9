/*
 * Tests the paging helpers and the text forms of sorting and searching. It covers how a page limit
 * falls back to a default, which requests count as the first page, and how PageInfo marks the last
 * page by offset or by token. It also checks what GoString prints for sort criteria, unknown
 * orders and search text.
 */
#include <gtest/gtest.h>

#include "query/paging.h"
#include "query/sorting.h"

namespace {

using namespace querykit::api;
using namespace teleop::query;

// The limit defaults to 0, meaning unset.
Pagination Page(const char* token, int32_t offset, int32_t limit = 0) {
  Pagination p;
  p.set_page_token(token);
  p.set_offset(offset);
  p.set_limit(limit);
  return p;
}

TEST(Paging, DefaultLimit) {
  struct Case {
    int32_t limit;
    std::optional<int32_t> def;
    int32_t want;
  };
  // A zero limit takes the given default only when that default is positive: 0 with 50 gives 50,
  // while 0 with 0, −5 or no default gives 1000. A nonzero limit, even −3, is returned unchanged.
  const Case cases[] = {
      {0, std::nullopt, 1000}, {0, 50, 50},  {0, 0, 1000}, {0, -5, 1000},
      {-3, std::nullopt, -3},  {-3, 50, -3}, {20, 50, 20},
  };
  for (const auto& c : cases) {
    const Pagination p = Page("", 0, c.limit);
    EXPECT_EQ(DefaultLimit(&p, c.def), c.want) << c.limit << " " << c.def.value_or(-99);
  }
  // With no Pagination at all, the result is kDefaultLimit, or the default passed in.
  EXPECT_EQ(DefaultLimit(nullptr), kDefaultLimit);
  EXPECT_EQ(DefaultLimit(nullptr, 7), 7);
}

TEST(Paging, FirstPage) {
  struct Case {
    const char* token;
    int32_t offset;
    bool want;
  };
  // Offset 0 is always a first page, whatever the token. Otherwise only the exact token "null"
  // counts, so "NULL" with offset 5 does not.
  const Case cases[] = {
      {"", 0, true},      {"abc", 0, true}, {"null", 20, true},
      {"abc", 20, false}, {"", 20, false},  {"NULL", 5, false},
  };
  for (const auto& c : cases) {
    const Pagination p = Page(c.token, c.offset);
    EXPECT_EQ(FirstPage(&p), c.want) << c.token << " " << c.offset;
  }
  EXPECT_TRUE(FirstPage(nullptr));
}

TEST(Paging, LastPageMarks) {
  EXPECT_FALSE(NoMore(nullptr));
  PageInfo info;
  EXPECT_FALSE(NoMore(&info));
  // Marking by offset sets it to 1073741824, which NoMore then recognises.
  SetLastOffset(&info);
  EXPECT_EQ(info.offset(), 1073741824);
  EXPECT_TRUE(NoMore(&info));

  PageInfo token;
  token.set_offset(30);
  // Marking by token sets the text "null". Replacing that token turns NoMore back to false, even
  // though offset 30 is still set.
  SetLastToken(&token);
  EXPECT_EQ(token.page_token(), "null");
  EXPECT_TRUE(NoMore(&token));
  token.set_page_token("abc");
  EXPECT_FALSE(NoMore(&token));
}

TEST(Sorting, TextForms) {
  Sorting sorting;
  auto* name = sorting.add_criterias();
  name->set_tag("name");
  auto* age = sorting.add_criterias();
  age->set_tag("age");
  age->set_order(SortCriteria::DESC);
  EXPECT_EQ(GoString(sorting), "name ASC, age DESC");
  EXPECT_TRUE(IsAsc(*name) && !IsDesc(*name));
  EXPECT_TRUE(IsDesc(*age) && !IsAsc(*age));

  // An order value outside the declared ones is printed as its number and counts as neither ASC
  // nor DESC.
  age->set_order(static_cast<SortCriteria::Order>(7));
  EXPECT_EQ(GoString(*age), "age 7");
  EXPECT_FALSE(IsAsc(*age) || IsDesc(*age));
  EXPECT_EQ(GoString(Sorting()), "");

  Searching search;
  search.set_query("  a b% ");
  // Search text is printed as given, keeping its spaces and '%'.
  EXPECT_EQ(GoString(search), "  a b% ");
}

}  // namespace
