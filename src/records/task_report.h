#pragma once

// Task reports, sub-task reports and traces: row types and conversions
// (generated), list hooks.

#include "cloud/operate_task_report.orm.h"
#include "orm/query.h"

namespace teleop::records {

// Narrows by customer, schedule, a start-time window (only when both bounds
// are given), device and device list.
orm::Listed BeforeListTaskReport(const manage_task_map::ListTaskReportReq& req, const util::Context& ctx,
                                 orm::Query query);

// Narrows by task report, then sub-task.
orm::Listed BeforeListSubTaskReport(const manage_task_map::ListSubTaskReportReq& req,
                                    const util::Context& ctx, orm::Query query);

// Narrows by sub-task report; the filter's `timestamp` is not applied.
orm::Listed BeforeListSubTaskTrace(const manage_task_map::ListSubTaskTraceReq& req, const util::Context& ctx,
                                   orm::Query query);

}  // namespace teleop::records
