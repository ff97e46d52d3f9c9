#pragma once

// Every record family of the tests, and the list of their record messages.

#include <gtest/gtest.h>

#include "cloud/operate_calibration_data.orm.h"
#include "cloud/operate_robot_location.orm.h"
#include "cloud/operate_water_data.orm.h"
#include "records/board_info.h"
#include "records/compartment.h"
#include "records/edit_layout.h"
#include "records/iot.h"
#include "records/map.h"
#include "records/poi.h"
#include "records/seg.h"
#include "records/zone.h"
// Task, report and configuration records.
#include "records/config_file.h"
#include "records/daily_report.h"
#include "records/sub_task.h"
#include "records/task.h"
#include "records/task_report.h"
#include "records/task_schedule.h"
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
                     // Site and device records.
                     manage_task_map::RobotLocation, manage_task_map::CompartmentData, manage_task_map::TrackData,
                     manage_task_map::BoardInfo, manage_task_map::DeviceBoardAssociation,
                     manage_task_map::RobotCalibrationInfo, manage_task_map::OperateCalibrationFile,
                     manage_task_map::IotDevice, manage_task_map::IotVendor, manage_task_map::DirtyDetectData,
                     // Task, report and configuration records (SubTask's unstored work_list
                     // keeps it out; its own tests cover it).
                     manage_task_map::Task, manage_task_map::SubTaskRelation, manage_task_map::TaskSchedule,
                     manage_task_map::TaskReport, manage_task_map::SubTaskReport, manage_task_map::SubTaskTrace,
                     manage_task_map::DailyReport, manage_task_map::RobotDailyReport,
                     manage_task_map::OperateConfigFile, manage_task_map::ConfigGroup,
                     manage_task_map::GroupConfigRelation, manage_task_map::RobotGroupRelation,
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
