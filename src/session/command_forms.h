#pragma once

// The forms every operator command shares: its request on the arm stream,
// the wait for the cloud's answer, the wrong-state reply, error replies that
// are also logged, the stop signal of the control-state loop and requests to
// the main-arm driver.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "cloud/arm_control.pb.h"
#include "cloud/robot_ping.pb.h"
#include "session/command_table.h"
#include "session/session.h"

namespace teleop::session {

inline constexpr ErrorCode kErrWrongState = 101300028;
inline constexpr ErrorCode kErrCloseForceFeedback = 101300041;

// Sends the command's request with a new count; returns the count and the
// send's error text (empty on success).
std::pair<int64_t, std::string> SendRequest(Session& s, const Command& c, const Req& req);
// Waits up to `seconds` for the acknowledgement of a count; nothing at the
// time-out or when the session ends.
std::optional<arm_control::Ack> WaitAck(Session& s, int64_t count, int seconds);

// Logs the wrong state and pushes it with 101300028.
CommandOutcome WrongState(Session& s, const Command& c, arm_control::ControlState current);
// Logs "ErrorCode: <code>, <text>" at error and pushes the coded reply.
void ReportCoded(Session& s, ErrorCode code, const std::string& text);

// Posts one stop signal when a stop queue exists and holds none. False when a
// signal is already pending.
bool PostStopSignal(SharedState& state);
// Replaces mainArmTaskState by a copy whose gripSignal is true.
void SetGripSignal(SharedState& state);

// A request to the driver and its reply; none when the link has ended.
std::optional<robot_ping::MainArmRespMsg> RequestDriver(Session& s, robot_ping::MainArmRequestMsg req);
// Switches the main arm's force feedback; true when the driver reports success.
bool SwitchForceFeedback(Session& s, bool open);
// Switches it off; a failure is logged and pushed with 101300041.
void CloseForceFeedback(Session& s);
// A reply's type name, "UNKNOWN" when no reply came.
std::string ReplyTypeName(const std::optional<robot_ping::MainArmRespMsg>& reply);

}  // namespace teleop::session
