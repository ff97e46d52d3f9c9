# Protocol files without generated gRPC code, paths relative to proto/.
set(TELEOP_PROTO_FILES
  utils/uuid.proto
  utils/service_version.proto
  robot/base_station_cloud.proto
  robot/base_station_common.proto
  robot/base_station_manager.proto
  robot/base_station_mqtt.proto
  robot/bottom_interact_center.proto
  robot/cleaning_component.proto
  robot/data_center.proto
  robot/embedded_ota.proto
  robot/execute_engine.proto
  robot/hardware_information.proto
  robot/inner_task_center.proto
  robot/lift_system.proto
  robot/map_transmission.proto
  robot/monitor.proto
  robot/motor_data.proto
  robot/pose.proto
  robot/robot.proto
  robot/robot_common.proto
  robot/sensor_data.proto
  robot/task_center.proto
  robot/temporary_docking_point.proto
  robot/track_teaching.proto
  robot/wc_clean_task.proto
  cloud/device_info.proto
  cloud/session_types.proto
  cloud/robot_stream_video.proto
  cloud/robot_ping.proto
  query/collection_operators.proto
  resource.proto
  rpc/errdetails/error_details.proto
  rpc/errfields/error_fields.proto
)

# Robot API server map types (the point-of-interest records store its pose pairs).
list(APPEND TELEOP_PROTO_FILES cloud/map_types.proto)

# Row-mapping options of the record files.
list(APPEND TELEOP_PROTO_FILES orm/options.proto)

# Record files: message code here, row types from protoc-gen-orm in src/records.
set(TELEOP_RECORD_FILES
  cloud/operate_poi.proto
  cloud/operate_map.proto
  cloud/operate_zone.proto
  cloud/operate_seg.proto
  cloud/operate_edit_layout.proto
  cloud/operate_robot_location.proto
  cloud/operate_compartment.proto
  cloud/operate_board_info.proto
  cloud/operate_calibration_data.proto
  cloud/operate_iot_device.proto
  cloud/operate_iot_vendor.proto
  cloud/operate_water_data.proto
)
list(APPEND TELEOP_PROTO_FILES ${TELEOP_RECORD_FILES})
