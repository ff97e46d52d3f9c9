#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "query/collection_operators.pb.h"

namespace teleop::query {

// The page token of the last page.
inline constexpr std::string_view kLastPageToken = "null";
// The offset of the last page, 2^30.
inline constexpr int32_t kLastPageOffset = 1 << 30;
inline constexpr int32_t kDefaultLimit = 1000;

// True when the token is "null" or the offset 0; a missing pagination (nullptr)
// is a first page.
bool FirstPage(const querykit::api::Pagination* pagination);

// The limit when it is not 0; otherwise the given default when it is positive;
// otherwise 1000.
int32_t DefaultLimit(const querykit::api::Pagination* pagination, std::optional<int32_t> def = std::nullopt);

void SetLastToken(querykit::api::PageInfo* info);
void SetLastOffset(querykit::api::PageInfo* info);

// True when the offset or the token marks the last page; a missing page info
// (nullptr) has more.
bool NoMore(const querykit::api::PageInfo* info);

}  // namespace teleop::query
