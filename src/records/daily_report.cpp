#include "records/daily_report.h"

#include "orm/conditions.h"

namespace teleop::records {

orm::Listed BeforeListDailyReport(const manage_task_map::ListDailyReportReq& req,
                                  const util::Context& /*ctx*/, orm::Query query) {
  if (!req.has_filter()) return {std::move(query), std::nullopt};
  const auto& filter = req.filter();
  if (filter.has_customer_id()) query.Where(orm::IdEquals("customer_id", filter.customer_id()));
  // Both bounds apply to start_time and both are exclusive.
  if (filter.has_start_time() && filter.has_finish_time()) {
    query.Where("start_time > ? AND start_time < ?",
                {orm::FromTimestamp(filter.start_time()), orm::FromTimestamp(filter.finish_time())});
  }
  return {std::move(query), std::nullopt};
}

orm::Listed BeforeListRobotDailyReport(const manage_task_map::ListRobotDailyReportReq& req,
                                       const util::Context& /*ctx*/, orm::Query query) {
  if (!req.has_filter()) return {std::move(query), std::nullopt};
  const auto& filter = req.filter();
  // The daily report comes first although the robot has the lower field number.
  if (filter.has_daily_report_id()) query.Where(orm::IdEquals("daily_report_id", filter.daily_report_id()));
  if (filter.has_robot_id()) query.Where(orm::IdEquals("robot_id", filter.robot_id()));
  return {std::move(query), std::nullopt};
}

}  // namespace teleop::records
