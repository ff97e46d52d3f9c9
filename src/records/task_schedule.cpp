/*
 * List hook for task schedules. With a filter, it narrows by each set identifier and then by
 * schedule type.
 */
#include "records/task_schedule.h"

#include "orm/conditions.h"

namespace teleop::records {

orm::Listed BeforeListTaskSchedule(const manage_task_map::ListTaskScheduleReq& req,
                                   const util::Context& /*ctx*/, orm::Query query) {
  if (!req.has_filter()) return {std::move(query), std::nullopt};
  const auto& filter = req.filter();
  if (filter.has_taskid()) query.Where(orm::IdEquals("task_id", filter.taskid()));
  if (filter.has_nextversion()) query.Where(orm::IdEquals("next_version", filter.nextversion()));
  if (filter.has_robotid()) query.Where(orm::IdEquals("robot_id", filter.robotid()));
  if (filter.has_customerid()) query.Where(orm::IdEquals("customer_id", filter.customerid()));
  // Schedule type is added with no presence test, so an unset type binds 0 and keeps only rows
  // whose type is 0.
  query.Where("schedule_type = ?", {int64_t{filter.scheduletype()}});
  return {std::move(query), std::nullopt};
}

}  // namespace teleop::records
