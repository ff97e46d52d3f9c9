#pragma once

// Compartments and tracks: row types and conversions (generated), the
// compartment list hook. Tracks have no list hook.

#include "cloud/operate_compartment.orm.h"
#include "orm/query.h"

namespace teleop::records {

// Narrows by the filter's identifiers and keeps rows not marked for final
// deletion; refuses a filter without identifiers.
orm::Listed BeforeListCompartmentData(const manage_task_map::ListCompartmentDataReq& req,
                                      const util::Context& ctx, orm::Query query);

}  // namespace teleop::records
