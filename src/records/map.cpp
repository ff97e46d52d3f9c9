/*
 * List hooks for maps and map-zone relations. Each returns the query unchanged when there is no
 * filter and otherwise narrows it, never failing.
 */
#include "records/map.h"

#include "orm/conditions.h"

namespace teleop::records {

orm::Listed BeforeListMap(const manage_task_map::ListMapReq& req, const util::Context& /*ctx*/,
                          orm::Query query) {
  if (!req.has_filter()) return {std::move(query), std::nullopt};
  const auto& filter = req.filter();
  // Maps take no deletion condition; only customer and next version narrow them.
  if (filter.has_customerid()) query.Where(orm::IdEquals("customer_id", filter.customerid()));
  if (filter.has_nextversion()) query.Where(orm::IdEquals("next_version", filter.nextversion()));
  return {std::move(query), std::nullopt};
}

orm::Listed BeforeListMapZoneRelation(const manage_task_map::ListMapZoneRelationReq& req,
                                      const util::Context& /*ctx*/, orm::Query query) {
  if (!req.has_filter()) return {std::move(query), std::nullopt};
  const auto& filter = req.filter();
  if (filter.has_mapid()) query.Where(orm::IdEquals("map_id", filter.mapid()));
  if (filter.has_zoneid()) query.Where(orm::IdEquals("zone_id", filter.zoneid()));
  // Added whenever a filter exists, taking its value from isdeleted, which protobuf reads as false
  // when unset.
  query.Where(orm::DeletedCondition(filter.isdeleted()));
  return {std::move(query), std::nullopt};
}

}  // namespace teleop::records
