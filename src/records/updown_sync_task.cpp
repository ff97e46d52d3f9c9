/*
 * List hook for up/down sync tasks that picks one narrowing from the filter's condition. Each
 * condition reads only its own field. When that field is missing it fails with a message and
 * returns no query. The identifier case defers entirely to WhereIdsRequired.
 */
#include "records/updown_sync_task.h"

#include "orm/conditions.h"

namespace teleop::records {

orm::Listed BeforeListUpDownSyncTask(const updown_trans_task::ListUpDownSyncTaskReq& req,
                                     const util::Context& /*ctx*/, orm::Query query) {
  if (!req.has_filter()) return {std::move(query), std::nullopt};
  const auto& filter = req.filter();
  // Only one branch runs, so fields that belong to other conditions are ignored even when set.
  switch (filter.condition()) {
    case updown_trans_task::LIST_UP_DOWN_SYNC_BY_IDS:
      // A missing list passes null, so WhereIdsRequired can tell it from an empty one.
      return orm::WhereIdsRequired(filter.has_ids() ? &filter.ids() : nullptr, std::move(query));
    case updown_trans_task::LIST_UP_DOWN_SYNC_BY_RESOURCE_IDS:
      // The two texts tell a missing list from an empty one.
      if (!filter.has_resource_ids()) return {std::nullopt, "resource ids is empty"};
      if (filter.resource_ids().uuids_size() == 0) return {std::nullopt, "resource_ids is empty"};
      query.Where("resource_id IN ?", {orm::IdList(filter.resource_ids())});
      return {std::move(query), std::nullopt};
    case updown_trans_task::LIST_UP_DOWN_SYNC_BY_RELATED_CHASSIS_ID:
      if (!filter.has_related_chassis_map_id()) return {std::nullopt, "related chassis map id is empty"};
      // Only the identifier's uuid bytes are bound, wrapped in orm::Bytes, for an equality test.
      query.Where("related_chassis_map_id = ?", {orm::Bytes{filter.related_chassis_map_id().uuid()}});
      return {std::move(query), std::nullopt};
    case updown_trans_task::LIST_UP_DOWN_SYNC_BY_RELATED_CONTROLLER_ID:
      if (!filter.has_related_controller_id()) return {std::nullopt, "related controller id is empty"};
      query.Where("related_controller_id = ?", {orm::Bytes{filter.related_controller_id().uuid()}});
      return {std::move(query), std::nullopt};
    // Any other condition, including values this switch does not list, returns the query without
    // narrowing and without error.
    default:
      return {std::move(query), std::nullopt};
  }
}

}  // namespace teleop::records
