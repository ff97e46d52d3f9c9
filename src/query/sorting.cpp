/*
 * Turns sort criteria, sortings and searches into text. A criterion becomes its tag, a space and
 * the enum text of its order, and a sorting joins its criteria in order.
 */
#include "query/sorting.h"

#include "registry/enum_text.h"

namespace teleop::query {

using querykit::api::SortCriteria;

bool IsAsc(const SortCriteria& criteria) { return criteria.order() == SortCriteria::ASC; }

bool IsDesc(const SortCriteria& criteria) { return criteria.order() == SortCriteria::DESC; }

std::string GoString(const SortCriteria& criteria) {
  return criteria.tag() + " " + EnumText(criteria.order());
}

std::string GoString(const querykit::api::Sorting& sorting) {
  std::string out;
  for (int i = 0; i < sorting.criterias_size(); ++i) {
    // The separator goes before every criterion but the first, so a single criterion has no comma
    // and an empty sorting yields an empty string.
    if (i > 0) out += ", ";
    out += GoString(sorting.criterias(i));
  }
  return out;
}

std::string GoString(const querykit::api::Searching& searching) { return searching.query(); }

}  // namespace teleop::query
