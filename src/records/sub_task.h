#pragma once

// Sub-tasks: row type and conversions (generated), list hook.

#include "cloud/operate_sub_task.orm.h"
#include "orm/query.h"

namespace teleop::records {

// Narrows by identifiers (whenever the list is present, even empty), zone and
// next version. The filter's `type` is not applied.
orm::Listed BeforeListSubTask(const manage_task_map::ListSubTaskReq& req, const util::Context& ctx,
                              orm::Query query);

}  // namespace teleop::records
