/*
 * List hooks for segments and segment-point relations. Segments go through WhereIdsRequired, whose
 * result, error included, is returned directly. Relations narrow by point, segment and deletion
 * flag and never fail.
 */
#include "records/seg.h"

#include "orm/conditions.h"

namespace teleop::records {

orm::Listed BeforeListSeg(const manage_task_map::ListSegReq& req, const util::Context& /*ctx*/,
                          orm::Query query) {
  if (!req.has_filter()) return {std::move(query), std::nullopt};
  const auto& filter = req.filter();
  // A filter without a list passes null, so a present but empty list still reaches
  // WhereIdsRequired as a pointer.
  return orm::WhereIdsRequired(filter.has_ids() ? &filter.ids() : nullptr, std::move(query));
}

orm::Listed BeforeListSegPoiRelation(const manage_task_map::ListSegPoiRelationReq& req,
                                     const util::Context& /*ctx*/, orm::Query query) {
  if (!req.has_filter()) return {std::move(query), std::nullopt};
  const auto& filter = req.filter();
  if (filter.has_poiid()) query.Where(orm::IdEquals("poi_id", filter.poiid()));
  if (filter.has_segid()) query.Where(orm::IdEquals("seg_id", filter.segid()));
  // Always added once a filter exists; an unset isdeleted reads as false.
  query.Where(orm::DeletedCondition(filter.isdeleted()));
  return {std::move(query), std::nullopt};
}

}  // namespace teleop::records
