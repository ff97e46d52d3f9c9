#pragma once

// Daily reports and robot daily reports: row types and conversions
// (generated), list hooks.

#include "cloud/operate_daily_report.orm.h"
#include "orm/query.h"

namespace teleop::records {

// Narrows by customer and a start-time window (only when both bounds are
// given).
orm::Listed BeforeListDailyReport(const manage_task_map::ListDailyReportReq& req, const util::Context& ctx,
                                  orm::Query query);

// Narrows by daily report, then robot.
orm::Listed BeforeListRobotDailyReport(const manage_task_map::ListRobotDailyReportReq& req,
                                       const util::Context& ctx, orm::Query query);

}  // namespace teleop::records
