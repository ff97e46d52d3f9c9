#pragma once

// Task schedules: row type and conversions (generated), list hook.

#include "cloud/operate_task_schedule.orm.h"
#include "orm/query.h"

namespace teleop::records {

// Narrows by task, next version, robot and customer, and always by schedule
// type (an unset one is immediate).
orm::Listed BeforeListTaskSchedule(const manage_task_map::ListTaskScheduleReq& req, const util::Context& ctx,
                                   orm::Query query);

}  // namespace teleop::records
