#include "registry/registry.h"

#include <google/protobuf/descriptor.h>

#include <cstdio>
#include <cstdlib>

namespace teleop::registry {

const std::vector<std::string>& ProtocolFiles() {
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
      "cloud/arm_control.proto",
      "cloud/device_info.proto",
      "cloud/map_types.proto",
      "cloud/robot_ping.proto",
      "cloud/robot_stream_video.proto",
      "cloud/session_types.proto",
      "cloud/session_manage.proto",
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
  };
  return files;
}

std::string TryRegisterProtocolFiles() {
  const auto* pool = google::protobuf::DescriptorPool::generated_pool();
  for (const auto& path : ProtocolFiles()) {
    if (pool->FindFileByName(path) == nullptr) return path;
  }
  return {};
}

void RegisterProtocolFiles() {
  const std::string missing = TryRegisterProtocolFiles();
  if (!missing.empty()) {
    std::fprintf(stderr, "protocol file %s is not registered\n", missing.c_str());
    std::exit(1);
  }
}

}  // namespace teleop::registry
