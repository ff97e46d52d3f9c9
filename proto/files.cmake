# Protocol files without generated gRPC code, paths relative to proto/.
set(TELEOP_PROTO_FILES
  utils/uuid.proto
  utils/service_version.proto
  cloud/device_info.proto
  cloud/session_types.proto
  cloud/robot_stream_video.proto
  cloud/robot_ping.proto
)
