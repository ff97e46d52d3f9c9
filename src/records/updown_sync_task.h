#pragma once

// Up/down sync tasks: row type and conversions (generated), list hook.

#include "cloud/operate_updown_sync_task.orm.h"
#include "orm/query.h"

namespace teleop::records {

// Narrows by the one filter field that `condition` names, bound as
// arguments; refuses that field when missing or, for a list, empty.
orm::Listed BeforeListUpDownSyncTask(const updown_trans_task::ListUpDownSyncTaskReq& req,
                                     const util::Context& ctx, orm::Query query);

}  // namespace teleop::records
