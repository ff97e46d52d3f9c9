#pragma once

// IoT devices and vendors: row types and conversions (generated), list hooks.

#include "cloud/operate_iot_device.orm.h"
#include "cloud/operate_iot_vendor.orm.h"
#include "orm/query.h"

namespace teleop::records {

// Identifiers when any, next version, kind when not 0, customer. Never fails.
orm::Listed BeforeListIotDevice(const manage_task_map::ListIotDeviceReq& req, const util::Context& ctx,
                                orm::Query query);

// Identifiers when any, kind when not 0. Never fails.
orm::Listed BeforeListIotVendor(const manage_task_map::ListIotVendorReq& req, const util::Context& ctx,
                                orm::Query query);

}  // namespace teleop::records
