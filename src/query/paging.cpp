/*
 * Reads and writes last-page markers: a page token equal to kLastPageToken or an offset of
 * kLastPageOffset. FirstPage and DefaultLimit read a request's Pagination. SetLastToken and
 * SetLastOffset mark a response's PageInfo, which NoMore then recognises.
 */
#include "query/paging.h"

namespace teleop::query {

bool FirstPage(const querykit::api::Pagination* pagination) {
  return pagination == nullptr || pagination->page_token() == kLastPageToken || pagination->offset() == 0;
}

int32_t DefaultLimit(const querykit::api::Pagination* pagination, std::optional<int32_t> def) {
  // Any non-zero limit is returned as it is, negative ones included.
  if (pagination != nullptr && pagination->limit() != 0) return pagination->limit();
  if (def.has_value() && *def > 0) return *def;
  return kDefaultLimit;
}

void SetLastToken(querykit::api::PageInfo* info) { info->set_page_token(std::string(kLastPageToken)); }

void SetLastOffset(querykit::api::PageInfo* info) { info->set_offset(kLastPageOffset); }

bool NoMore(const querykit::api::PageInfo* info) {
  return info != nullptr && (info->offset() == kLastPageOffset || info->page_token() == kLastPageToken);
}

}  // namespace teleop::query
