/*
 * List hooks for task reports, sub-task reports and sub-task traces. Each returns the incoming
 * query unchanged when the request carries no filter. Otherwise it adds one condition per set
 * filter field and returns the query with no error. None of the three adds a deletion condition.
 */
#include "records/task_report.h"

#include "orm/conditions.h"

namespace teleop::records {

orm::Listed BeforeListTaskReport(const manage_task_map::ListTaskReportReq& req, const util::Context& /*ctx*/,
                                 orm::Query query) {
  if (!req.has_filter()) return {std::move(query), std::nullopt};
  const auto& filter = req.filter();
  if (filter.has_customer_id()) query.Where(orm::IdEquals("customer_id", filter.customer_id()));
  // The schedule condition applies on its own, independent of the customer.
  if (filter.has_task_schedule_id())
    query.Where(orm::IdEquals("task_schedule_id", filter.task_schedule_id()));
  // Both bounds apply to start_time and both are exclusive.
  if (filter.has_start_time() && filter.has_finish_time()) {
    // A start bound given without a finish bound, or the reverse, adds nothing; only a full window
    // narrows.
    query.Where("start_time > ? AND start_time < ?",
                {orm::FromTimestamp(filter.start_time()), orm::FromTimestamp(filter.finish_time())});
  }
  if (filter.has_device_id()) query.Where(orm::IdEquals("device_id", filter.device_id()));
  // Device and device list can both apply, so a device outside the list yields no rows. An absent
  // or empty list adds nothing, since only its size is tested.
  if (filter.device_ids().uuids_size() > 0) query.Where("device_id IN ?", {orm::IdList(filter.device_ids())});
  return {std::move(query), std::nullopt};
}

orm::Listed BeforeListSubTaskReport(const manage_task_map::ListSubTaskReportReq& req,
                                    const util::Context& /*ctx*/, orm::Query query) {
  if (!req.has_filter()) return {std::move(query), std::nullopt};
  const auto& filter = req.filter();
  // Sub-task reports narrow by task report and sub-task only, with no time window.
  if (filter.has_task_report_id()) query.Where(orm::IdEquals("task_report_id", filter.task_report_id()));
  if (filter.has_sub_task_id()) query.Where(orm::IdEquals("sub_task_id", filter.sub_task_id()));
  return {std::move(query), std::nullopt};
}

orm::Listed BeforeListSubTaskTrace(const manage_task_map::ListSubTaskTraceReq& req,
                                   const util::Context& /*ctx*/, orm::Query query) {
  if (!req.has_filter()) return {std::move(query), std::nullopt};
  const auto& filter = req.filter();
  // Traces narrow only by their sub-task report.
  if (filter.has_sub_task_report_id()) {
    query.Where(orm::IdEquals("sub_task_report_id", filter.sub_task_report_id()));
  }
  return {std::move(query), std::nullopt};
}

}  // namespace teleop::records
