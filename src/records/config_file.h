#pragma once

// Configuration files, groups and their relations: row types and conversions
// (generated), list hooks.

#include "cloud/operate_config_file.orm.h"
#include "orm/query.h"

namespace teleop::records {

// Narrows by identifiers (whenever the list is present, even empty),
// customer, next version and a search over name, description and real
// configuration name. ServiceName and RealConfigName are not applied.
orm::Listed BeforeListConfig(const manage_task_map::ListConfigReq& req, const util::Context& ctx,
                             orm::Query query);

// Narrows by identifiers, customer and a search over the group name.
orm::Listed BeforeListConfigGroup(const manage_task_map::ListConfigGroupReq& req, const util::Context& ctx,
                                  orm::Query query);

// Narrows by identifiers, configuration and group, and keeps live relations.
orm::Listed BeforeListGroupConfigRelation(const manage_task_map::ListGroupConfigRelationReq& req,
                                          const util::Context& ctx, orm::Query query);

// Narrows by robot and group, and keeps live relations; `ids` is not applied.
orm::Listed BeforeListRobotGroupRelation(const manage_task_map::ListRobotGroupRelationReq& req,
                                         const util::Context& ctx, orm::Query query);

}  // namespace teleop::records
