#include "session/arm_send.h"

#include <google/protobuf/util/time_util.h>

#include "session/ack_table.h"

namespace teleop::session {

void SetNow(google::protobuf::Timestamp* ts) { *ts = google::protobuf::util::TimeUtil::GetCurrentTime(); }

arm_control::ReqHeader NewReqHeader(Session& s) {
  arm_control::ReqHeader h;
  h.set_count(getCountAndInc(s.state));
  SetNow(h.mutable_timestamp());
  if (auto token = s.state.sessionToken.Load()) *h.mutable_token() = *token;
  return h;
}

std::string SendArmTele(Session& s, const arm_control::ArmTele& msg) {
  if (!s.armTeleStream || !s.armTeleStream->Send(msg)) return "EOF";
  return {};
}

}  // namespace teleop::session
