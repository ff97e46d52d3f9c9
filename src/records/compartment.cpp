#include "records/compartment.h"

#include "orm/conditions.h"

namespace teleop::records {

orm::Result<std::optional<orm::Query>> BeforeListCompartmentData(
    const manage_task_map::ListCompartmentDataReq& req, const util::Context& /*ctx*/, orm::Query query) {
  if (!req.has_filter()) return {std::move(query), std::nullopt};
  const auto& filter = req.filter();
  if (!filter.has_ids() || filter.ids().uuids_size() == 0) return {std::nullopt, "ids is empty"};
  query.Where("id IN ?", {orm::IdList(filter.ids())});
  // Soft deletion takes no part: only the final mark hides a compartment.
  query.Where("ensure_delete = ?", {false});
  return {std::move(query), std::nullopt};
}

}  // namespace teleop::records
