/*
 * List hooks for zone infos and zone data. Without a filter the query is returned untouched;
 * otherwise conditions are added, and neither hook returns an error. Both share WhereIdsIfAny,
 * which skips the identifier list when it is absent or empty.
 */
#include "records/zone.h"

#include "orm/conditions.h"

namespace teleop::records {

namespace {

// These families add the list only when it holds identifiers, never failing.
void WhereIdsIfAny(bool has_ids, const utils::UUIDs& ids, orm::Query& query) {
  // Both tests must hold, so an absent list and a present but empty one both add nothing.
  if (has_ids && ids.uuids_size() > 0) query.Where("id IN ?", {orm::IdList(ids)});
}

}  // namespace

orm::Listed BeforeListZoneInfo(const manage_task_map::ListZoneInfoReq& req, const util::Context& /*ctx*/,
                               orm::Query query) {
  if (!req.has_filter()) return {std::move(query), std::nullopt};
  const auto& filter = req.filter();
  // Zone infos put the deletion condition first, whenever a filter is present; an unset isdeleted
  // reads as false.
  query.Where(orm::DeletedCondition(filter.isdeleted()));
  WhereIdsIfAny(filter.has_ids(), filter.ids(), query);
  return {std::move(query), std::nullopt};
}

orm::Listed BeforeListZoneData(const manage_task_map::ListZoneDataReq& req, const util::Context& /*ctx*/,
                               orm::Query query) {
  if (!req.has_filter()) return {std::move(query), std::nullopt};
  const auto& filter = req.filter();
  if (filter.has_customerid()) query.Where(orm::IdEquals("customer_id", filter.customerid()));
  if (filter.has_nextversion()) query.Where(orm::IdEquals("next_version", filter.nextversion()));
  if (filter.has_zonenativeid()) query.Where(orm::IdEquals("zone_native_id", filter.zonenativeid()));
  // Zone data carries no deletion condition, and the identifiers come last, after customer,
  // version and native zone.
  WhereIdsIfAny(filter.has_ids(), filter.ids(), query);
  return {std::move(query), std::nullopt};
}

}  // namespace teleop::records
