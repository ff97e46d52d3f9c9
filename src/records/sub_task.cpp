#include "records/sub_task.h"

#include "orm/conditions.h"

namespace teleop::records {

orm::Listed BeforeListSubTask(const manage_task_map::ListSubTaskReq& req, const util::Context& /*ctx*/,
                              orm::Query query) {
  if (!req.has_filter()) return {std::move(query), std::nullopt};
  const auto& filter = req.filter();
  // An empty list is rendered as (NULL) and so matches nothing.
  if (filter.has_ids()) query.Where("id in (?)", {orm::IdList(filter.ids())});
  if (filter.has_zoneid()) query.Where(orm::IdEquals("zone_id", filter.zoneid()));
  if (filter.has_nextversion()) query.Where(orm::IdEquals("next_version", filter.nextversion()));
  return {std::move(query), std::nullopt};
}

}  // namespace teleop::records
