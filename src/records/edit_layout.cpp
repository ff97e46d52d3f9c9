/*
 * List hook for edit layouts. Without a filter the query passes unchanged; with one,
 * WhereIdsRequired gets the identifier list, or null when the filter has none, and its result is
 * returned as is.
 */
#include "records/edit_layout.h"

#include "orm/conditions.h"

namespace teleop::records {

orm::Listed BeforeListEditLayout(const manage_task_map::ListEditLayoutReq& req, const util::Context& /*ctx*/,
                                 orm::Query query) {
  if (!req.has_filter()) return {std::move(query), std::nullopt};
  const auto& filter = req.filter();
  return orm::WhereIdsRequired(filter.has_ids() ? &filter.ids() : nullptr, std::move(query));
}

}  // namespace teleop::records
