/*
 * Checks the registry of protocol files and the descriptors it leaves in the generated pool. The
 * first test requires the list from ProtocolFiles to hold each path once, in an order where every
 * import precedes its user. The second test requires that list to match an exact sequence. Later
 * tests read service version options, streaming flags and JSON names, and check EnumText: it gives
 * an enum value's declared name, or the decimal number when none is declared.
 */
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include <set>

#include "cloud/arm_control.pb.h"
#include "cloud/device_info.pb.h"
#include "cloud/robot_ping.pb.h"
#include "registry/enum_text.h"
#include "registry/registry.h"
#include "utils/service_version.pb.h"

namespace {

using google::protobuf::DescriptorPool;

TEST(Registry, EveryProtocolFileRegistersAfterItsImports) {
  // The registration call must return an empty string before any lookup is trusted; any other text
  // is printed by the failing assertion.
  ASSERT_EQ(teleop::registry::TryRegisterProtocolFiles(), "");
  const auto& files = teleop::registry::ProtocolFiles();
  std::set<std::string> seen;
  // Walking in list order, each import must already be in seen, so the list is a valid
  // registration order. For example, robot/task_center.proto must come after robot/pose.proto,
  // which it imports.
  for (const auto& path : files) {
    const auto* file = DescriptorPool::generated_pool()->FindFileByName(path);
    ASSERT_NE(file, nullptr) << path;
    for (int i = 0; i < file->dependency_count(); ++i) {
      EXPECT_TRUE(seen.count(file->dependency(i)->name()))
          << path << " registers before its import " << file->dependency(i)->name();
    }
    // insert returns false for a path already seen, which reports a path listed twice.
    EXPECT_TRUE(seen.insert(path).second) << path << " listed twice";
  }
}

TEST(Registry, ListsTheServiceFilesInOrder) {
  // The exact order is pinned. It runs from the well-known Google files through the option, utils,
  // robot, cloud, query and rpc files, with the operate files last. Moving any path fails here,
  // even into another order that still respects imports.
  const std::vector<std::string> want = {
      "google/protobuf/any.proto",
      "google/protobuf/descriptor.proto",
      "google/protobuf/duration.proto",
      "google/protobuf/empty.proto",
      "google/protobuf/field_mask.proto",
      "google/protobuf/timestamp.proto",
      "google/api/http.proto",
      "google/api/annotations.proto",
      "google/rpc/status.proto",
      "protoc-gen-swagger/options/openapiv2.proto",
      "protoc-gen-swagger/options/annotations.proto",
      "utils/address.proto",
      "utils/service_version.proto",
      "utils/uuid.proto",
      "robot/base_station_common.proto",
      "robot/base_station_cloud.proto",
      "robot/pose.proto",
      "robot/task_center.proto",
      "robot/base_station_manager.proto",
      "robot/base_station_mqtt.proto",
      "robot/bottom_interact_center.proto",
      "robot/cleaning_component.proto",
      "robot/data_center.proto",
      "robot/embedded_ota.proto",
      "robot/execute_engine.proto",
      "robot/hardware_information.proto",
      "robot/inner_task_center.proto",
      "robot/lift_system.proto",
      "robot/map_transmission.proto",
      "robot/monitor.proto",
      "robot/sensor_data.proto",
      "robot/motor_data.proto",
      "robot/robot.proto",
      "robot/robot_common.proto",
      "robot/temporary_docking_point.proto",
      "robot/wc_clean_task.proto",
      "robot/track_teaching.proto",
      "cloud/action_backend.proto",
      "cloud/arm_control.proto",
      "cloud/config_manage.proto",
      "cloud/corvel-canal.proto",
      "cloud/coverageplanninng.proto",
      "cloud/cron_service.proto",
      "cloud/deploy.proto",
      "cloud/device_info.proto",
      "cloud/lift_system_cloud.proto",
      "cloud/live_control.proto",
      "cloud/live_manage.proto",
      "cloud/map_types.proto",
      "cloud/meta_backend.proto",
      "cloud/ota_server.proto",
      "cloud/permission.proto",
      "cloud/pgm_process.proto",
      "cloud/version_types.proto",
      "cloud/task_types.proto",
      "cloud/trash_types.proto",
      "cloud/robot_api_server.proto",
      "cloud/robot_calibration_manage.proto",
      "cloud/robot_config_manage.proto",
      "cloud/robot_data_sync.proto",
      "cloud/robot_ota_server.proto",
      "cloud/robot_ota.proto",
      "cloud/robot_ping.proto",
      "cloud/robot_pty.proto",
      "cloud/robot_record.proto",
      "cloud/robot_stream_video.proto",
      "cloud/robot_trigger.proto",
      "cloud/robot_tunnel.proto",
      "cloud/robot_upload_data.proto",
      "cloud/rosproxy.proto",
      "cloud/s3_server.proto",
      "cloud/session_types.proto",
      "cloud/session_manage.proto",
      "cloud/task_manage.proto",
      "query/collection_operators.proto",
      "resource.proto",
      "rpc/errdetails/error_details.proto",
      "rpc/errfields/error_fields.proto",
      "orm/options.proto",
      "cloud/operate_poi.proto",
      "cloud/operate_map.proto",
      "cloud/operate_zone.proto",
      "cloud/operate_seg.proto",
      "cloud/operate_edit_layout.proto",
      "cloud/operate_robot_location.proto",
      "cloud/operate_compartment.proto",
      "cloud/operate_board_info.proto",
      "cloud/operate_calibration_data.proto",
      "cloud/operate_iot_device.proto",
      "cloud/operate_iot_vendor.proto",
      "cloud/operate_water_data.proto",
      "cloud/operate_task.proto",
      "cloud/operate_sub_task.proto",
      "cloud/operate_task_schedule.proto",
      "cloud/operate_task_report.proto",
      "cloud/operate_daily_report.proto",
      "cloud/operate_config_file.proto",
      "cloud/operate_alert.proto",
      "cloud/operate_work_order.proto",
      "cloud/operate_consumable.proto",
      "cloud/operate_session.proto",
      "cloud/operate_arm_control.proto",
      "cloud/operate_live_token.proto",
      "cloud/operate_updown_sync_task.proto",
  };
  EXPECT_EQ(teleop::registry::ProtocolFiles(), want);
}

TEST(Registry, ServiceVersionOptionReadsBack) {
  struct Case {
    const char* service;
    const char* version;  // nullptr: the service carries no option
  };
  const Case cases[] = {
      {"arm_control.ArmControlServer", nullptr},
      {"arm_control.ArmControlProxyServer", "20250506212000"},
      {"arm_control.ArmControlStreamServer", "20250506212000"},
      {"session_manage.SessionManageService", nullptr},
      {"session_manage.ArmControlSessionServerService", "20250707092000"},
      {"robot_stream_video.StreamVideoService", "20250714212000"},
      {"robot_ping.RobotPingService", "20240129212000"},
  };
  // Registration runs before FindServiceByName, and the option values are read through the
  // generated utils::service_version extension.
  teleop::registry::RegisterProtocolFiles();
  for (const auto& c : cases) {
    const auto* service = DescriptorPool::generated_pool()->FindServiceByName(c.service);
    ASSERT_NE(service, nullptr) << c.service;
    const auto& options = service->options();
    // A null version requires HasExtension to be false, which differs from the option being
    // present with an empty value.
    if (c.version == nullptr) {
      EXPECT_FALSE(options.HasExtension(utils::service_version)) << c.service;
    } else {
      // Services in one file can differ: ArmControlServer carries no version while
      // ArmControlProxyServer does, so each service is checked on its own.
      EXPECT_EQ(options.GetExtension(utils::service_version), c.version) << c.service;
    }
  }
}

TEST(Registry, MethodPathsAndJsonNames) {
  const auto* pool = DescriptorPool::generated_pool();
  // Methods are found by their full dotted name, package, service and method, not by the slash
  // form of request paths.
  const auto* stream = pool->FindMethodByName("arm_control.ArmControlStreamServer.ArmTeleStream");
  ASSERT_NE(stream, nullptr);
  // ArmTeleStream must stream in both directions; making either side unary fails the test.
  EXPECT_TRUE(stream->client_streaming());
  EXPECT_TRUE(stream->server_streaming());
  const auto* update = pool->FindMethodByName("session_manage.SessionManageService.UpdateSessionState");
  ASSERT_NE(update, nullptr);
  EXPECT_TRUE(update->client_streaming() && update->server_streaming());

  // JSON name conversion only removes underscores and upper-cases the letter after them. So
  // Position and errorMsg keep their spelling, including a leading capital, while time_sec becomes
  // timeSec.
  EXPECT_EQ(arm_control::JointState::descriptor()->FindFieldByName("Position")->json_name(), "Position");
  EXPECT_EQ(arm_control::Ack::descriptor()->FindFieldByName("errorMsg")->json_name(), "errorMsg");
  EXPECT_EQ(arm_control::ForceControl::descriptor()->FindFieldByName("time_sec")->json_name(), "timeSec");
  EXPECT_EQ(arm_control::JogMove::descriptor()->FindFieldByName("ControlType")->json_name(), "ControlType");
}

TEST(EnumText, DeclaredNameOrNumber) {
  // For a declared number EnumText gives the name; for an undeclared one it gives the decimal
  // text, with a minus sign for negatives such as -3.
  EXPECT_EQ(teleop::EnumText(arm_control::tele_idle), "tele_idle");
  EXPECT_EQ(teleop::EnumText(static_cast<arm_control::ControlType>(42)), "42");
  EXPECT_EQ(teleop::EnumText(static_cast<arm_control::ControlState>(-3)), "-3");
  EXPECT_EQ(teleop::EnumText(robot_ping::SyncTime), "SyncTime");
  EXPECT_EQ(teleop::EnumText(device_info::ROBOT_VERSION_UNKNOWN), "ROBOT_VERSION_UNKNOWN");
  // The expectation requires that 5 has no declared name in RobotVersionEnum, so only the digits
  // come back.
  EXPECT_EQ(teleop::EnumText(static_cast<device_info::RobotVersionEnum>(5)), "5");
  // The generated name function gives nothing for an undeclared number.
  EXPECT_EQ(arm_control::ControlType_Name(static_cast<arm_control::ControlType>(42)), "");
}

}  // namespace
