/*
 * List hooks for boards and device-board associations. Each takes the incoming query, adds
 * conditions from the request's filter and hands the query back with no error. A request without a
 * filter leaves the query as it came, and no deletion condition is added then.
 */
#include "records/board_info.h"

#include "orm/conditions.h"

namespace teleop::records {

orm::Listed BeforeListBoardInfo(const manage_task_map::ListBoardInfoReq& req, const util::Context& /*ctx*/,
                                orm::Query query) {
  if (!req.has_filter()) return {std::move(query), std::nullopt};
  const auto& filter = req.filter();
  // A present list narrows even when empty: it then matches no row.
  if (filter.has_ids()) query.Where("id IN ?", {orm::IdList(filter.ids())});
  // The deletion condition comes after the identifiers and is added only when a filter is present.
  query.Where(orm::DeletedCondition(false));
  return {std::move(query), std::nullopt};
}

orm::Listed BeforeListDeviceBoardAssociation(const manage_task_map::ListDeviceBoardAssociationReq& req,
                                             const util::Context& /*ctx*/, orm::Query query) {
  if (!req.has_filter()) return {std::move(query), std::nullopt};
  const auto& filter = req.filter();
  if (filter.has_ids()) query.Where("id IN ?", {orm::IdList(filter.ids())});
  // Device and board conditions are added to the same query after the identifier list, one Where
  // each, and only for fields the filter sets.
  if (filter.has_deviceid()) query.Where(orm::IdEquals("device_id", filter.deviceid()));
  if (filter.has_boardid()) query.Where(orm::IdEquals("board_id", filter.boardid()));
  query.Where(orm::DeletedCondition(false));
  return {std::move(query), std::nullopt};
}

}  // namespace teleop::records
