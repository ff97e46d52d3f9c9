#pragma once

// Boards and device-board associations: row types and conversions
// (generated), list hooks.

#include "cloud/operate_board_info.orm.h"
#include "orm/query.h"

namespace teleop::records {

// With a filter: its identifiers when given (an empty list too), then rows
// not deleted. Never fails.
orm::Listed BeforeListBoardInfo(const manage_task_map::ListBoardInfoReq& req, const util::Context& ctx,
                                orm::Query query);

// With a filter: identifiers, device, board, then rows not deleted. Never fails.
orm::Listed BeforeListDeviceBoardAssociation(const manage_task_map::ListDeviceBoardAssociationReq& req,
                                             const util::Context& ctx, orm::Query query);

}  // namespace teleop::records
