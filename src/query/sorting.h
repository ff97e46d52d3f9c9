#pragma once

// Text forms of sorting and searching, as record servers print them into
// queries.

#include <string>

#include "query/collection_operators.pb.h"

namespace teleop::query {

bool IsAsc(const querykit::api::SortCriteria& criteria);
bool IsDesc(const querykit::api::SortCriteria& criteria);

// "tag ORDER"; an undeclared order prints as its number.
std::string GoString(const querykit::api::SortCriteria& criteria);
// Each criterion's text, in order, joined by ", ".
std::string GoString(const querykit::api::Sorting& sorting);
// The query text unchanged.
std::string GoString(const querykit::api::Searching& searching);

}  // namespace teleop::query
