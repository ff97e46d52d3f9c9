#pragma once

// Maps and map-zone relations: row types and conversions (generated), list
// hooks.

#include "cloud/operate_map.orm.h"
#include "orm/query.h"

namespace teleop::records {

// Narrows by customer, then next version, each as a hex literal.
orm::Listed BeforeListMap(const manage_task_map::ListMapReq& req, const util::Context& ctx, orm::Query query);

// Narrows by map, then zone, then the deletion flag.
orm::Listed BeforeListMapZoneRelation(const manage_task_map::ListMapZoneRelationReq& req,
                                      const util::Context& ctx, orm::Query query);

}  // namespace teleop::records
