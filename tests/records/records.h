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

namespace teleop::testing {

using RecordMessages = ::testing::Types<
    manage_task_map::PointOfInterest, manage_task_map::MapData, manage_task_map::MapZoneRelation,
    manage_task_map::ZoneInfo, manage_task_map::ZoneData, manage_task_map::CompartmentDataController,
    manage_task_map::ZoneVerification, manage_task_map::Seg, manage_task_map::SegPoiRelation,
    manage_task_map::EditLayouts, manage_task_map::RobotLocation, manage_task_map::CompartmentData,
    manage_task_map::TrackData, manage_task_map::BoardInfo, manage_task_map::DeviceBoardAssociation,
    manage_task_map::RobotCalibrationInfo, manage_task_map::OperateCalibrationFile,
    manage_task_map::IotDevice, manage_task_map::IotVendor, manage_task_map::DirtyDetectData>;

// The row type of a record message.
template <class Msg>
using RowOf =
    decltype(records::ToORM(std::declval<const Msg&>(), std::declval<const util::Context&>()).value);

}  // namespace teleop::testing
