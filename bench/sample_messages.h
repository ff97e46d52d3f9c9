#pragma once

// Messages of the sizes the session carries, with a sequence number where the
// relay keeps it: a state report's force_control.time_sec (it reaches the page
// unchanged), a driver state's first joint angle (it becomes the first
// position of the pose sent to the cloud).

#include <cstdint>
#include <string>

#include "cloud/arm_control.pb.h"
#include "cloud/robot_ping.pb.h"

namespace teleop::bench {

// A pose_data request as the service sends it, counted `count`.
arm_control::ArmTele PoseMessage(int64_t count);

// The slave arm's state: all joints at 0, at `state`, force_control.time_sec = seq.
arm_control::StateData StateReport(int64_t seq, arm_control::ControlState state);

// A main-arm state with the grip held; angle 0 carries seq (0: all angles 0).
robot_ping::MainArmStates DriverState(int64_t seq);

// A page message of the state feed's size, as JSON text.
std::string PageMessageText();

// Milliseconds since 1970, the unit the bench gives both arms' timestamps so
// that the state feed finds the joint states fresh.
int64_t NowMs();

}  // namespace teleop::bench
