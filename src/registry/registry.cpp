/*
 * Checks at start-up that every protocol file the process depends on can be found in protobuf's
 * generated descriptor pool. ProtocolFiles holds the fixed list of paths, built once on first use
 * and shared by every later call. TryRegisterProtocolFiles looks up each path in list order and
 * stops at the first one the pool cannot find, so a report names only one missing file even when
 * several are absent. RegisterProtocolFiles turns that report into a message on stderr and exit
 * status 1, and returns normally only when every lookup succeeds.
 */
#include "registry/registry.h"

#include <google/protobuf/descriptor.h>

#include <cstdio>
#include <cstdlib>

namespace teleop::registry {

// Returns a reference to a function-local static, so the list stays valid for the rest of the
// process and no call copies it.
const std::vector<std::string>& ProtocolFiles() {
  // C++ initialises this static once, on the first call, even when several threads make that call
  // together; the order of the entries is the order of the lookups, and so it decides which
  // missing file is named first.
  static const std::vector<std::string> files = {
      // Well-known types and published definitions.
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
      // Shared utils package.
      "utils/address.proto",
      "utils/service_version.proto",
      "utils/uuid.proto",
      // Robot package, in file-name order, imports first.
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
      // Cloud package, in file-name order, imports first.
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
      // The robot API server's imports that are not yet registered, then the file.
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
      // Query toolkit: before every record file that uses its operators.
      "query/collection_operators.proto",
      "resource.proto",
      "rpc/errdetails/error_details.proto",
      "rpc/errfields/error_fields.proto",
      // Row-mapping options, then the record files in the order of their families.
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
      // Task, report and configuration records; the task file before the task reports.
      "cloud/operate_task.proto",
      "cloud/operate_sub_task.proto",
      "cloud/operate_task_schedule.proto",
      "cloud/operate_task_report.proto",
      "cloud/operate_daily_report.proto",
      "cloud/operate_config_file.proto",
      // Alerts, work orders, consumables, sessions, tokens and sync tasks.
      "cloud/operate_alert.proto",
      "cloud/operate_work_order.proto",
      "cloud/operate_consumable.proto",
      "cloud/operate_session.proto",
      "cloud/operate_arm_control.proto",
      "cloud/operate_live_token.proto",
      "cloud/operate_updown_sync_task.proto",
  };
  return files;
}

std::string TryRegisterProtocolFiles() {
  // The generated pool holds the descriptors compiled into the binary; a lookup by name builds a
  // file's descriptor, and those of its imports, the first time it is asked for.
  const auto* pool = google::protobuf::DescriptorPool::generated_pool();
  for (const auto& path : ProtocolFiles()) {
    // Paths are matched exactly as written, so a path that differs from the name the file was
    // compiled under counts as missing.
    if (pool->FindFileByName(path) == nullptr) return path;
  }
  // An empty string means every listed file was found; no listed path is empty, so a real result
  // can never look like success.
  return {};
}

void RegisterProtocolFiles() {
  const std::string missing = TryRegisterProtocolFiles();
  if (!missing.empty()) {
    // Only the first missing file in list order is named; files later in the list are not checked.
    std::fprintf(stderr, "protocol file %s is not registered\n", missing.c_str());
    // Exits with status 1 and does not return, so code that follows the call in main can rely on
    // every listed descriptor being found.
    std::exit(1);
  }
}

}  // namespace teleop::registry
