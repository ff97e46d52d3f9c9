#pragma once

// Segments and segment-point relations: row types and conversions
// (generated), list hooks.

#include "cloud/operate_seg.orm.h"
#include "orm/query.h"

namespace teleop::records {

// Narrows by the filter's identifiers; refuses a filter without any.
orm::Listed BeforeListSeg(const manage_task_map::ListSegReq& req, const util::Context& ctx, orm::Query query);

// Narrows by point of interest, then segment, then the deletion flag.
orm::Listed BeforeListSegPoiRelation(const manage_task_map::ListSegPoiRelationReq& req,
                                     const util::Context& ctx, orm::Query query);

}  // namespace teleop::records
