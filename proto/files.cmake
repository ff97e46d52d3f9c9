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

# Robot API server, ROS proxy and change-event stream.
list(APPEND TELEOP_PROTO_FILES
  cloud/map_types.proto
  cloud/task_types.proto
  cloud/trash_types.proto
  cloud/version_types.proto
  cloud/robot_api_server.proto
  cloud/rosproxy.proto
  cloud/corvel-canal.proto
)

# Cloud service catalogue: connectivity, tasks, deployment, planning, video,
# lifts, storage, actions, scheduling, configuration, update and permissions.
list(APPEND TELEOP_PROTO_FILES
  utils/address.proto
  cloud/action_backend.proto
  cloud/config_manage.proto
  cloud/coverageplanninng.proto
  cloud/cron_service.proto
  cloud/deploy.proto
  cloud/lift_system_cloud.proto
  cloud/live_control.proto
  cloud/live_manage.proto
  cloud/meta_backend.proto
  cloud/ota_server.proto
  cloud/permission.proto
  cloud/pgm_process.proto
  cloud/robot_calibration_manage.proto
  cloud/robot_config_manage.proto
  cloud/robot_data_sync.proto
  cloud/robot_ota.proto
  cloud/robot_ota_server.proto
  cloud/robot_pty.proto
  cloud/robot_record.proto
  cloud/robot_trigger.proto
  cloud/robot_tunnel.proto
  cloud/robot_upload_data.proto
  cloud/s3_server.proto
  cloud/task_manage.proto
)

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

# Task, report and configuration record files (task reports import the task file).
set(TELEOP_TASK_RECORD_FILES
  cloud/operate_task.proto
  cloud/operate_sub_task.proto
  cloud/operate_task_schedule.proto
  cloud/operate_task_report.proto
  cloud/operate_daily_report.proto
  cloud/operate_config_file.proto
)
list(APPEND TELEOP_RECORD_FILES ${TELEOP_TASK_RECORD_FILES})
list(APPEND TELEOP_PROTO_FILES ${TELEOP_TASK_RECORD_FILES})
# Record files of alerts, work orders, consumables, sessions, control and live
# tokens, and up/down sync tasks.
set(TELEOP_OPS_RECORD_FILES
  cloud/operate_alert.proto
  cloud/operate_work_order.proto
  cloud/operate_consumable.proto
  cloud/operate_session.proto
  cloud/operate_arm_control.proto
  cloud/operate_live_token.proto
  cloud/operate_updown_sync_task.proto
)
list(APPEND TELEOP_RECORD_FILES ${TELEOP_OPS_RECORD_FILES})
list(APPEND TELEOP_PROTO_FILES ${TELEOP_OPS_RECORD_FILES})
