#include "records/compartment.h"

#include "orm/conditions.h"

namespace teleop::records {

orm::Listed BeforeListCompartmentData(const manage_task_map::ListCompartmentDataReq& req,
                                      const util::Context& /*ctx*/, orm::Query query) {
  if (!req.has_filter()) return {std::move(query), std::nullopt};
  const auto& filter = req.filter();
  auto listed = orm::WhereIdsRequired(filter.has_ids() ? &filter.ids() : nullptr, std::move(query));
  // Soft deletion takes no part: only the final mark hides a compartment.
  if (listed.value) listed.value->Where("ensure_delete = ?", {false});
  return listed;
}

}  // namespace teleop::records
