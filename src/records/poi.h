#pragma once

// Points of interest: row type and conversions (generated), list hook.

#include "cloud/operate_poi.orm.h"
#include "orm/query.h"

namespace teleop::records {

// Narrows by the filter's identifiers; refuses a filter without any.
orm::Listed BeforeListPoi(const manage_task_map::ListPoiReq& req, const util::Context& ctx, orm::Query query);

}  // namespace teleop::records
