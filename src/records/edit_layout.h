#pragma once

// Edit layouts: row type and conversions (generated), list hook.

#include "cloud/operate_edit_layout.orm.h"
#include "orm/query.h"

namespace teleop::records {

// Narrows by the filter's identifiers; refuses a filter without any.
orm::Listed BeforeListEditLayout(const manage_task_map::ListEditLayoutReq& req, const util::Context& ctx,
                                 orm::Query query);

}  // namespace teleop::records
