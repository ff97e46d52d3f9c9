/*
 * Sends a heart-beat frame on the arm stream at each configured interval until the arm stream
 * ends, and warns when the last recorded heart-beat result is older than the allowed silence.
 */
#include <chrono>

#include "log/log.h"
#include "session/arm_send.h"
#include "session/session_tasks.h"
#include "util/ticker.h"

namespace teleop::session {

void HeartbeatSender(Session& s) {
  using std::chrono::system_clock;
  // Seeding the receive time with now makes the silence count from the task's start, so the first
  // ticks do not warn before any reply could come.
  s.state.lastHeartRecvTime.Set(system_clock::now());
  util::Ticker ticker(std::chrono::seconds(s.server.HeartBeatSecInterval));
  while (ticker.Wait(*s.armDone)) {
    arm_control::ArmTele beat;
    *beat.mutable_req_header() = NewReqHeader(s);
    beat.set_control_type(arm_control::heart_beat);
    if (std::string err = SendArmTele(s, beat); !err.empty()) log::Errorf("send heart beat err: %v", err);
    // With no recorded time at all, the silence comes out as zero and no warning is logged.
    const auto last = s.state.lastHeartRecvTime.Get().value_or(system_clock::now());
    const int64_t silence =
        std::chrono::duration_cast<std::chrono::seconds>(system_clock::now() - last).count();
    if (silence > s.server.HeartNotRecvAllow) {
      log::Warnf("ErrorCode: %d, not recv heart result for %d s", kErrHeartNotRecv, silence);
    }
  }
  log::Infof("stream client done, stream heart exit ,err is %v", s.ArmEndReason());
}

}  // namespace teleop::session
