#pragma once

// The control-state machine: guarded transitions that tell the cloud the new
// state and wait for its acknowledgement, the control-state loop that turns
// the operator's grip into manual transitions and streams the main arm's
// pose, and the pose test.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cloud/arm_control.pb.h"
#include "session/session.h"

namespace teleop::session {

inline constexpr int kTransitionAckSeconds = 5;
inline constexpr double kPoseTolerance = 0.1;

// "[tele_idle manual_idle]".
std::string StateListText(const std::vector<arm_control::ControlState>& states);

// Sends the state switch with a new count; returns the count and the send's
// error text (empty on success).
std::pair<int64_t, std::string> setServerStateAndGetCount(Session& s, arm_control::ControlState newState);

// Moves serverState to newState when the current state is in `allowed` (an
// empty list allows any) and the cloud does not refuse within 5 s. Returns the
// error text, empty when serverState now holds newState.
std::string transitionLocalStateAndServerStateAfterCheckPreStateAtomic(
    Session& s, arm_control::ControlState newState, const std::vector<arm_control::ControlState>& allowed);

// The control-state loop; runs until a stop signal or the session's end. A
// second loop while one runs returns at once.
void manageTeleStatesAndsendControlStreamBasedOnState(Session& s,
                                                      std::shared_ptr<StopChan> endControlStreamChan);

// Whether the main arm's six joint angles lie within 0.1 of the slave arm's.
bool checkPose(const SharedState& state);

}  // namespace teleop::session
