#pragma once

// Zone infos, zone data, compartment data controllers and zone verifications:
// row types and conversions (generated), list hooks. Zone verifications have a
// list filter that nothing applies.

#include "cloud/operate_zone.orm.h"
#include "orm/query.h"

namespace teleop::records {

// Narrows by the deletion flag, then by the identifiers when there are any.
orm::Listed BeforeListZoneInfo(const manage_task_map::ListZoneInfoReq& req, const util::Context& ctx,
                               orm::Query query);

// Narrows by customer, next version and native zone as hex literals, then by
// the identifiers when there are any.
orm::Listed BeforeListZoneData(const manage_task_map::ListZoneDataReq& req, const util::Context& ctx,
                               orm::Query query);

}  // namespace teleop::records
