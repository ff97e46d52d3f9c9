#pragma once

// Messages the service sends on the arm stream: every one carries a new
// count, the time and the session's token, and goes out under the stream's
// one-sender rule.

#include <string>

#include "cloud/arm_control.pb.h"
#include "session/session.h"

namespace teleop::session {

// {count = a new count, timestamp = now, token = sessionToken}.
arm_control::ReqHeader NewReqHeader(Session& s);
// Sends on armTeleStream; returns the error text ("EOF" once the stream is
// over or half-closed), empty on success.
std::string SendArmTele(Session& s, const arm_control::ArmTele& msg);
// The same for a request whose acknowledgement the caller waits for: the
// count's hand-over is made before the request goes out.
std::string SendAwaitingAck(Session& s, const arm_control::ArmTele& msg);
// Sets ts to the current time.
void SetNow(google::protobuf::Timestamp* ts);

}  // namespace teleop::session
