#pragma once

// Every record family of the tests, and the list of their record messages.

#include <gtest/gtest.h>

#include "records/edit_layout.h"
#include "records/map.h"
#include "records/poi.h"
#include "records/seg.h"
#include "records/zone.h"
// Alerts, work orders, consumables, sessions, tokens and sync tasks.
#include "cloud/operate_alert.orm.h"
#include "cloud/operate_arm_control.orm.h"
#include "cloud/operate_consumable.orm.h"
#include "cloud/operate_live_token.orm.h"
#include "cloud/operate_session.orm.h"
#include "cloud/operate_work_order.orm.h"
#include "records/updown_sync_task.h"

namespace teleop::testing {

using RecordMessages =
    ::testing::Types<manage_task_map::PointOfInterest, manage_task_map::MapData,
                     manage_task_map::MapZoneRelation, manage_task_map::ZoneInfo, manage_task_map::ZoneData,
                     manage_task_map::CompartmentDataController, manage_task_map::ZoneVerification,
                     manage_task_map::Seg, manage_task_map::SegPoiRelation, manage_task_map::EditLayouts,
                     // Alerts, work orders, consumables, sessions, tokens and sync tasks.
                     manage_task_map::Alert, manage_task_map::DeviceAlertTime, manage_task_map::WorkOrder,
                     manage_task_map::ConsumableType, manage_task_map::DeviceConsumable,
                     manage_task_map::SessionInfo, manage_task_map::ControlToken, manage_task_map::LiveToken,
                     updown_trans_task::UpDownSyncTaskInfo>;

// The row type of a record message.
template <class Msg>
using RowOf =
    decltype(records::ToORM(std::declval<const Msg&>(), std::declval<const util::Context&>()).value);

}  // namespace teleop::testing
