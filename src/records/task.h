#pragma once

// Tasks and sub-task relations: row types and conversions (generated), list hooks.

#include "cloud/operate_task.orm.h"
#include "orm/query.h"

namespace teleop::records {

// Narrows by customer, then next version.
orm::Listed BeforeListTask(const manage_task_map::ListTaskReq& req, const util::Context& ctx,
                           orm::Query query);

// Narrows by task, then sub-task, and keeps live relations, or only deleted
// ones when the filter asks for them.
orm::Listed BeforeListSubTaskRelation(const manage_task_map::ListSubTaskRelationReq& req,
                                      const util::Context& ctx, orm::Query query);

}  // namespace teleop::records
