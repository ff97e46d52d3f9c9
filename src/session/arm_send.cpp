#include "session/arm_send.h"

#include <google/protobuf/util/time_util.h>

#include <chrono>

#include "session/ack_table.h"

namespace teleop::session {

// The protocol library's own clock reading keeps whole seconds only, which
// would make every round trip measured from these times 0 or 1000 ms.
void SetNow(google::protobuf::Timestamp* ts) {
  *ts = google::protobuf::util::TimeUtil::NanosecondsToTimestamp(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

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

std::string SendAwaitingAck(Session& s, const arm_control::ArmTele& msg) {
  const int64_t count = msg.req_header().count();
  getAckChan(s.state, count);
  std::string err = SendArmTele(s, msg);
  if (!err.empty()) removeAckChan(s.state, count);
  return err;
}

}  // namespace teleop::session
