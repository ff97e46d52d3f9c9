/*
 * Pins the layout of the robot-side proto files. For each file it checks the package, proto3
 * syntax, top-level counts, imports in order and which options it sets. It then checks enum sizes
 * and value texts, field-number order, exact wire bytes, and each service's method paths and
 * version option. Wire checks build a message, compare Encode's output with a Bytes string, parse
 * it back and re-encode to show the bytes survive. EnumText is tried on declared numbers and on
 * gaps, where it must give the digits. DeclaredNumbers gives field numbers in declaration order,
 * not sorted.
 */
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <string>
#include <vector>

#include "registry/enum_text.h"
#include "robot/base_station_common.pb.h"
#include "robot/base_station_manager.pb.h"
#include "robot/bottom_interact_center.pb.h"
#include "robot/cleaning_component.pb.h"
#include "robot/inner_task_center.pb.h"
#include "robot/lift_system.pb.h"
#include "robot/map_transmission.pb.h"
#include "robot/pose.pb.h"
#include "robot/robot.pb.h"
#include "robot/robot_common.pb.h"
#include "robot/task_center.pb.h"
#include "robot/temporary_docking_point.pb.h"
#include "robot/wc_clean_task.pb.h"
#include "utils/service_version.pb.h"

#include "registry/wire.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;

using teleop::testing::Bytes;
using teleop::testing::DeclaredNumbers;
using teleop::testing::Encode;

TEST(RobotCatalogue, FilesHaveTheirPackageImportsAndTopLevelCounts) {
  struct Case {
    const char* path;
    const char* package;
    int messages;
    int enums;
    int services;
    std::vector<std::string> imports;
    bool go_package;  // the language package option is the file's only option
  };
  const std::string ts = "google/protobuf/timestamp.proto";
  const Case cases[] = {
      {"robot/pose.proto", "pose", 5, 0, 0, {}, true},
      {"robot/task_center.proto", "task_center", 22, 13, 0, {"robot/pose.proto"}, true},
      {"robot/inner_task_center.proto", "task_center", 3, 1, 0, {}, true},
      {"robot/data_center.proto", "data_center", 6, 0, 0, {}, true},
      {"robot/execute_engine.proto", "execute_engine", 0, 1, 0, {}, true},
      {"robot/wc_clean_task.proto",
       "wc_clean_task",
       10,
       4,
       0,
       {"utils/uuid.proto", "robot/pose.proto"},
       true},
      {"robot/track_teaching.proto",
       "track_teaching",
       4,
       0,
       0,
       {"robot/wc_clean_task.proto", "utils/uuid.proto", "robot/pose.proto"},
       true},
      {"robot/lift_system.proto",
       "lift_system",
       22,
       6,
       0,
       {"robot/inner_task_center.proto", "robot/pose.proto"},
       true},
      {"robot/map_transmission.proto",
       "map_transmission",
       16,
       3,
       1,
       {"utils/uuid.proto", "google/protobuf/empty.proto", "utils/service_version.proto", "robot/pose.proto",
        ts},
       true},
      {"robot/base_station_common.proto", "corvel_base_station_common", 5, 1, 0, {}, false},
      {"robot/base_station_cloud.proto",
       "corvel_base_station_cloud",
       9,
       0,
       1,
       {"robot/base_station_common.proto"},
       false},
      {"robot/base_station_manager.proto",
       "corvel_base_station_manager",
       8,
       1,
       1,
       {"robot/base_station_common.proto", "robot/pose.proto", ts, "robot/task_center.proto"},
       false},
      {"robot/base_station_mqtt.proto",
       "corvel_base_station_mqtt",
       17,
       7,
       0,
       {"robot/base_station_common.proto", "robot/base_station_cloud.proto"},
       false},
      {"robot/temporary_docking_point.proto",
       "corvel_temporary_docking_point",
       10,
       0,
       1,
       {"robot/pose.proto", ts, "utils/uuid.proto"},
       false},
      {"robot/bottom_interact_center.proto", "common_pack", 0, 2, 0, {}, false},
      {"robot/cleaning_component.proto", "cleaning_component", 15, 12, 0, {}, false},
      {"robot/embedded_ota.proto", "embedded_ota", 4, 2, 1, {}, false},
      {"robot/hardware_information.proto", "hardware_information", 2, 0, 1, {}, false},
      {"robot/monitor.proto", "monitor", 4, 1, 0, {}, false},
      {"robot/motor_data.proto", "motor_data", 3, 0, 0, {"robot/sensor_data.proto"}, false},
      {"robot/robot.proto",
       "robot",
       1,
       0,
       0,
       {"robot/cleaning_component.proto", "robot/sensor_data.proto", "robot/motor_data.proto"},
       false},
      {"robot/sensor_data.proto", "bottom_internal", 7, 6, 0, {}, false},
      {"robot/robot_common.proto", "robot_common", 0, 5, 0, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto* file = DescriptorPool::generated_pool()->FindFileByName(c.path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), c.package);
    EXPECT_EQ(file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO3);
    // These counts are top-level only; messages and enums nested inside a message are not
    // included.
    EXPECT_EQ(file->message_type_count(), c.messages);
    EXPECT_EQ(file->enum_type_count(), c.enums);
    EXPECT_EQ(file->service_count(), c.services);
    std::vector<std::string> imports;
    for (int i = 0; i < file->dependency_count(); ++i) imports.push_back(file->dependency(i)->name());
    // Imports are compared as vectors, so their declared order matters too;
    // map_transmission.proto, for example, must list the timestamp file last.
    EXPECT_EQ(imports, c.imports);
    // A copy of the options is taken so go_package can be cleared. Anything left makes the
    // serialized size non-zero, and ShortDebugString shows what it is. When go_package is expected
    // false, the file must set no options at all.
    google::protobuf::FileOptions others = file->options();
    EXPECT_EQ(others.has_go_package(), c.go_package);
    others.clear_go_package();
    EXPECT_EQ(others.ByteSizeLong(), 0u) << others.ShortDebugString();
  }
}

TEST(RobotCatalogue, EnumerationSizesWithGaps) {
  struct Case {
    const EnumDescriptor* type;
    int values;
  };
  const Case cases[] = {
      {task_center::EnumFsmSubStatus_descriptor(), 45},
      {robot_common::RobotModelID_descriptor(), 19},
      {robot_common::RobotCmd_descriptor(), 70},
      {robot_common::ErrCode_descriptor(), 17},
      {robot_common::RobotEventId_descriptor(), 106},
      {robot_common::RobotEventSource_descriptor(), 9},
      {corvel_base_station_common::EnumErrCode_descriptor(), 31},
      {wc_clean_task::CompartmentWorkType_descriptor(), 23},
  };
  // value_count counts declared values, not the span of numbers. EnumFsmSubStatus has a value at
  // 200 but none at 199, so its count of 45 is well below its largest number.
  for (const auto& c : cases) EXPECT_EQ(c.type->value_count(), c.values) << c.type->full_name();
}

TEST(RobotCatalogue, ValueTextIsTheNameOrTheNumber) {
  struct Case {
    const EnumDescriptor* type;
    int number;
    const char* text;
  };
  const Case cases[] = {
      {task_center::EnumFsmSubStatus_descriptor(), 200, "FSM_SUB_STATUS_PRECHARGING"},
      {task_center::EnumFsmSubStatus_descriptor(), 199, "199"},
      {task_center::EnumTaskType_descriptor(), 20, "TASK_TYPE_PATROL_CLEANING"},
      {lift_system::StatusCode_descriptor(), 6, "LACK_FLOOR_INFOMATION"},
      {lift_system::LiftControlCmd_descriptor(), 10001, "CMD_GET_LIFT_SYSTEM_ID"},
      {lift_system::LiftControlCmd_descriptor(), 7, "7"},
      {map_transmission::MapUploadSyncStatus_descriptor(), 2, "UPLOAD_CREARE_TASK_FAILED"},
      {map_transmission::MapDownloadSyncStatus_descriptor(), 3, "DOWNLOAD_FAILED_AND_COMPELETE_NOTIFY"},
      {cleaning_component::MotorCmdEnum_descriptor(), 2, "2"},
      {cleaning_component::MotorCmdEnum_descriptor(), 3, "MotorCmd_START_REVERSE"},
      {common_pack::BottomCenterRetCode_descriptor(), 1, "1"},
      {common_pack::BottomCenterRetCode_descriptor(), 1000, "STATUS_INNER_FAIL"},
      {robot_common::RobotEventId_descriptor(), 10015, "10015"},
      {robot_common::RobotEventId_descriptor(), 10008, "SLAM_WORK"},
      {robot_common::RobotEventId_descriptor(), 10071, "COMPARTMENT_MAPPING_START"},
      {robot_common::RobotEventId_descriptor(), 10078, "BEFORE_OUT_COMPARTMENT"},
      {robot_common::RobotCmd_descriptor(), 301, "CMD_SLAM_WORK"},
      {robot_common::RobotCmd_descriptor(), 751, "CMD_TEACHING_BOLLBACK"},
      {robot_common::RobotCmd_descriptor(), 40001, "CMD_RECOVERY_DOCKING_STATUS"},
      {robot_common::ErrCode_descriptor(), 30001, "30001"},
      {robot_common::ErrCode_descriptor(), 30003, "UNDEFINED_BASESTATION"},
  };
  // EnumText looks the number up in the given descriptor. It returns the name when one is
  // declared, such as 10001 or 40001, and digits for gaps such as 199, 7 or 10015. Names are
  // compared character for character as declared.
  for (const auto& c : cases) EXPECT_EQ(teleop::EnumText(c.type, c.number), c.text) << c.type->full_name();
}

TEST(RobotCatalogue, TaskCentreLayouts) {
  // Field 13 is declared between 7 and 8; the wire still goes by number.
  EXPECT_EQ(DeclaredNumbers(task_center::ActionZone::descriptor()),
            (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 13, 8, 9, 10, 11, 12, 14, 15, 16, 17}));
  task_center::ActionZone zone;
  zone.set_dynamic_nav(true);
  zone.set_name("a");
  zone.set_self_clean_in_clean_start(true);
  // The three set fields appear as tags 0x38, 0x42 and 0x68, that is fields 7, 8 and 13, with the
  // string at field 8. The bytes follow field numbers even though 13 is declared before 8.
  EXPECT_EQ(Encode(zone), Bytes({0x38, 0x01, 0x42, 0x01, 'a', 0x68, 0x01}));
  const auto* az = task_center::ActionZone::descriptor();
  // HAIC_level becomes HAICLevel and disinfectant_mgL becomes disinfectantMgL: existing capitals
  // are kept, and only letters after an underscore are raised.
  EXPECT_EQ(az->FindFieldByName("HAIC_level")->json_name(), "HAICLevel");
  EXPECT_EQ(az->FindFieldByName("disinfectant_mgL")->json_name(), "disinfectantMgL");

  task_center::PoseRequest request;
  request.add_dims(1.0);
  request.add_dims(0.0);
  // dims is a packed repeated double: tag 0x12 (field 2, length-delimited), length 16, then 1.0
  // and 0.0 as little-endian doubles. The 0.0 is written because elements of a repeated field are
  // never dropped.
  EXPECT_EQ(Encode(request), Bytes({0x12, 0x10, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f, 0, 0, 0, 0, 0, 0, 0, 0}));

  // Same bytes, different names.
  pose::Pose p;
  p.set_x(1.0);
  p.set_yaw(1.0);
  task_center::InnerPoint inner;
  // The parse yields 1.0 for both x and yaw, so both messages must use the same numbers and wire
  // types for these fields.
  ASSERT_TRUE(inner.ParseFromString(Encode(p)));
  EXPECT_EQ(inner.x(), 1.0);
  EXPECT_EQ(inner.yaw(), 1.0);
  // JSON names follow the declared names, so Pose keeps a capital X while InnerPoint has a
  // lower-case x.
  EXPECT_EQ(pose::Pose::descriptor()->field(0)->json_name(), "X");
  EXPECT_EQ(task_center::InnerPoint::descriptor()->field(0)->json_name(), "x");

  task_center::FsmStatus status;
  status.set_sub_status(static_cast<task_center::EnumFsmSubStatus>(12));
  const std::string wire = Encode(status);
  // 12 has no declared name in EnumFsmSubStatus. It is written as field 2 varint (0x10 0x0c), kept
  // through parsing, and printed as digits by EnumText.
  EXPECT_EQ(wire, Bytes({0x10, 0x0c}));
  task_center::FsmStatus back;
  ASSERT_TRUE(back.ParseFromString(wire));
  EXPECT_EQ(teleop::EnumText(back.sub_status()), "12");
  EXPECT_EQ(Encode(back), wire);
}

TEST(RobotCatalogue, WorkStepsArePackedAndKeepUnknownNumbers) {
  wc_clean_task::WcCleanSubTaskDesc sub;
  sub.add_work_list(wc_clean_task::OPEN_TOILET_LID);
  sub.add_work_list(static_cast<wc_clean_task::CompartmentWorkType>(23));
  sub.add_work_list(wc_clean_task::RETRACT_ARM);
  const std::string wire = Encode(sub);
  // work_list is packed: one tag 0x3a (field 7, length-delimited), length 3, then one varint byte
  // per element: 1, 23 (0x17) and 14 (0x0e).
  EXPECT_EQ(wire, Bytes({0x3a, 0x03, 0x01, 0x17, 0x0e}));
  wc_clean_task::WcCleanSubTaskDesc back;
  ASSERT_TRUE(back.ParseFromString(wire));
  ASSERT_EQ(back.work_list_size(), 3);
  // The undeclared 23 stays in the list at its position, so the list keeps three entries in order
  // and re-encodes to the same bytes.
  EXPECT_EQ(teleop::EnumText(back.work_list(1)), "23");
  EXPECT_EQ(teleop::EnumText(back.work_list(2)), "RETRACT_ARM");
  EXPECT_EQ(Encode(back), wire);

  // The task kind has only the value 0, so a plain task carries no field 5.
  wc_clean_task::WcCleanTaskDesc task;
  task.set_name("t");
  // Only the name is written, as field 2 (tag 0x12) with length 1.
  EXPECT_EQ(Encode(task), Bytes({0x12, 0x01, 't'}));
}

TEST(RobotCatalogue, LiftDoorStatusKeepsItsNames) {
  // IN_OPEN and IN_CLOSE are also inotify macros; this file must never see <sys/inotify.h>.
  lift_system::GetLiftDeviceStatusResp resp;
  resp.set_current_floor(3);
  resp.set_lift_door_status(lift_system::IN_CLOSE);
  // Both written values are 3, so IN_CLOSE must have the number 3; the floor and door status take
  // fields 2 and 3.
  EXPECT_EQ(Encode(resp), Bytes({0x10, 0x03, 0x18, 0x03}));
  EXPECT_EQ(teleop::EnumText(lift_system::IN_OPEN), "IN_OPEN");
  EXPECT_EQ(static_cast<int>(lift_system::IN_OPEN_OR_CLOSE), 4);
}

TEST(RobotCatalogue, MapTransferRecordKeepsUnknownNumberSeven) {
  // Number 7 is absent from the declared fields, which is why field 7 on the wire below is unknown
  // to this message.
  EXPECT_EQ(DeclaredNumbers(map_transmission::MapUploadInfo::descriptor()),
            (std::vector<int>{1, 2, 3, 4, 5, 6, 8, 9, 10, 11}));
  EXPECT_EQ(map_transmission::MapUploadInfo::descriptor()->FindFieldByName("CreatedAt")->json_name(),
            "CreatedAt");
  // repeat_count = 2, then a field 7 that this side does not know.
  const std::string wire = Bytes({0x28, 0x02, 0x38, 0x05});
  map_transmission::MapUploadInfo info;
  ASSERT_TRUE(info.ParseFromString(wire));
  EXPECT_EQ(info.repeat_count(), 2);
  // Re-encoding writes the unknown field 7 back after field 5 (tag 0x28), giving the exact input.
  // Dropping unknown fields would shorten the output to two bytes.
  EXPECT_EQ(Encode(info), wire);
  // A default response has nothing to write.
  EXPECT_EQ(Encode(map_transmission::CreateDownloadTaskResp()), "");
}

TEST(RobotCatalogue, StationLayouts) {
  corvel_base_station_manager::BSMBaseStationMeta meta;
  meta.set_station_type(corvel_base_station_manager::INTEGRATED_BASE_STATION_UNKNOWN);
  // The value encodes as tag 0x18 (field 3) and the three-byte varint ff ff 03, which is 65535. A
  // zero value would not appear at all.
  EXPECT_EQ(Encode(meta), Bytes({0x18, 0xff, 0xff, 0x03}));
  meta.set_station_type(static_cast<corvel_base_station_manager::StationType>(2));
  corvel_base_station_manager::BSMBaseStationMeta back;
  ASSERT_TRUE(back.ParseFromString(Encode(meta)));
  // The undeclared 2 is kept through parsing and re-encodes as a single byte.
  EXPECT_EQ(teleop::EnumText(back.station_type()), "2");
  EXPECT_EQ(Encode(back), Bytes({0x18, 0x02}));

  // The docking-point answer has no error code: its text is field 3, not 4.
  corvel_temporary_docking_point::TdpResponseHeader tdp;
  tdp.set_err_msg("x");
  EXPECT_EQ(Encode(tdp), Bytes({0x1a, 0x01, 'x'}));
  corvel_base_station_common::ResponseHeader station;
  station.set_err_msg("x");
  // The common header's err_msg is field 4 (tag 0x22), so the two headers do not share a layout
  // even for the same text.
  EXPECT_EQ(Encode(station), Bytes({0x22, 0x01, 'x'}));

  // A default RobotInfo writes nothing.
  EXPECT_EQ(Encode(robot::RobotInfo()), "");
  // Pins the exact JSON name the conversion produces for LedBaseCommand's first field.
  EXPECT_EQ(cleaning_component::LedBaseCommand::descriptor()->field(0)->json_name(), "rGBDuty");
}

TEST(RobotCatalogue, ServicePathsAndVersions) {
  struct Case {
    const char* service;
    const char* version;  // nullptr: no service_version option
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"map_transmission.MapTransmission",
       "20250707100300",
       {"/map_transmission.MapTransmission/GetVersion", "/map_transmission.MapTransmission/GetUploadStatus",
        "/map_transmission.MapTransmission/GetDownloadStatus",
        "/map_transmission.MapTransmission/GetTrackDownloadStatus",
        "/map_transmission.MapTransmission/CreateUploadTask",
        "/map_transmission.MapTransmission/CreateDownloadTask",
        "/map_transmission.MapTransmission/CreateTrackDownloadTask",
        "/map_transmission.MapTransmission/NotifyReupload"}},
      {"corvel_base_station_cloud.BaseStationService",
       nullptr,
       {"/corvel_base_station_cloud.BaseStationService/UploadStationInfo"}},
      {"corvel_base_station_manager.BaseStationManager",
       nullptr,
       {"/corvel_base_station_manager.BaseStationManager/alloc",
        "/corvel_base_station_manager.BaseStationManager/keep",
        "/corvel_base_station_manager.BaseStationManager/free"}},
      {"corvel_temporary_docking_point.TdpService",
       nullptr,
       {"/corvel_temporary_docking_point.TdpService/AllocTdp",
        "/corvel_temporary_docking_point.TdpService/KeepTdp",
        "/corvel_temporary_docking_point.TdpService/FreeTdp"}},
      {"embedded_ota.EmbeddedOta",
       nullptr,
       {"/embedded_ota.EmbeddedOta/OtaStart", "/embedded_ota.EmbeddedOta/GetOtaState"}},
      {"hardware_information.HardwareInformation",
       nullptr,
       {"/hardware_information.HardwareInformation/GetHardwareInformation"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service);
    const auto* service = DescriptorPool::generated_pool()->FindServiceByName(c.service);
    ASSERT_NE(service, nullptr);
    // A null version requires the option to be absent, not merely empty.
    if (c.version == nullptr) {
      EXPECT_FALSE(service->options().HasExtension(utils::service_version));
    } else {
      EXPECT_EQ(service->options().GetExtension(utils::service_version), c.version);
    }
    std::vector<std::string> paths;
    for (int i = 0; i < service->method_count(); ++i) {
      const auto* method = service->method(i);
      // Every method of these services must be unary and carry no method options. A serialized
      // size of zero also rules out any extension, such as an HTTP annotation.
      EXPECT_FALSE(method->client_streaming() || method->server_streaming()) << method->name();
      EXPECT_EQ(method->options().ByteSizeLong(), 0u) << method->name();
      // A path is a slash, the full service name, a slash and the method name, e.g.
      // /embedded_ota.EmbeddedOta/OtaStart. Paths are collected in declaration order, so the
      // expected lists pin that order.
      paths.push_back("/" + service->full_name() + "/" + method->name());
    }
    EXPECT_EQ(paths, c.paths);
  }
  // Method names are case-sensitive. The method is declared as alloc, so looking up Alloc must
  // find nothing.
  EXPECT_EQ(DescriptorPool::generated_pool()->FindMethodByName(
                "corvel_base_station_manager.BaseStationManager.Alloc"),
            nullptr);
}

}  // namespace
