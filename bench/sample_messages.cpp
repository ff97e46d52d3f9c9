/*
 * Builds the sample messages the bench pushes through the service and its echo transports: a pose
 * request, a slave-arm state report, a main-arm driver state and the JSON text of a page message.
 * The state report and the driver state carry a sequence number in a field the relay passes on,
 * and they stamp their joint timestamps with NowMs. Each call builds a fresh message and no state
 * is shared between calls.
 */
#include "sample_messages.h"

#include <google/protobuf/util/time_util.h>

#include <chrono>

namespace teleop::bench {

// Wall-clock time from system_clock, not a steady clock, so it follows any change to the system
// time.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

arm_control::ArmTele PoseMessage(int64_t count) {
  arm_control::ArmTele msg;
  auto* h = msg.mutable_req_header();
  h->set_count(count);
  *h->mutable_timestamp() = google::protobuf::util::TimeUtil::GetCurrentTime();
  // A fixed 16-byte token; the same bytes go into every pose message.
  h->mutable_token()->set_uuid(std::string(16, '\x5a'));
  msg.set_control_type(arm_control::pose_data);
  msg.mutable_req_massage()->set_control_state(arm_control::manual_control);
  // Six joint positions 0.1*j + 0.05 for j = 0..5, giving 0.05, 0.15 and so on up to 0.55.
  for (int j = 0; j < 6; ++j) msg.mutable_req_massage()->mutable_movj_canfd()->add_position(0.1 * j + 0.05);
  return msg;
}

arm_control::StateData StateReport(int64_t seq, arm_control::ControlState state) {
  arm_control::StateData sd;
  auto* joints = sd.mutable_joint_state();
  // Milliseconds from NowMs, the same unit DriverState gives its timestamp.
  joints->set_time_sec(NowMs());
  for (int j = 0; j < 6; ++j) joints->add_position(0);
  // The sequence number rides in force_control.time_sec.
  sd.mutable_force_control()->set_time_sec(seq);
  sd.set_server_state(state);
  sd.mutable_slave_arm_state()->set_lock(false);
  auto* w = sd.mutable_wrench();
  w->mutable_force()->set_z(0.5);
  w->mutable_torque()->set_x(0.01);
  return sd;
}

robot_ping::MainArmStates DriverState(int64_t seq) {
  robot_ping::MainArmStates s;
  // Only angle 0 carries seq; seq 42 gives {42, 0, 0, 0, 0, 0}.
  for (int j = 0; j < 6; ++j) s.mutable_angle()->add_angle(j == 0 ? static_cast<double>(seq) : 0.0);
  s.set_timestamp(NowMs());
  s.set_gripsignal(false);
  s.set_enablepower(false);
  return s;
}

// The adjacent raw literals join into one JSON object, followed by a single "\n".
std::string PageMessageText() {
  return R"({"data":{"server_state":3,"task_state":0,"enable_power":false,"main_arm_id":"arm-1",)"
         R"("slave_arm_state":{},"feed_back_data":{"position_diff":[0,0,0,0,0,0],)"
         R"("force_control":{"time_sec":123456},"joint_angle_diff":[7073270.44,0,0,0,0,0]},)"
         R"("abnormal_message":null,"is_force_feedback_open":false}})"
         "\n";
}

}  // namespace teleop::bench
