#include <chrono>

#include "log/log.h"
#include "session/session_tasks.h"
#include "util/chan.h"
#include "util/ticker.h"

namespace teleop::session {

void ForceFeedbackSender(Session& s) {
  if (s.server.OpenForceFeedBack == 0) return;
  const std::chrono::milliseconds interval(s.server.FeedBackSendInterval);
  util::Ticker ticker(interval);
  DropCount dropped;
  while (ticker.Wait(*s.armDone)) {
    robot_ping::MainArmRequestMsg req;
    req.set_requesttype(robot_ping::ForceFeedback);
    const auto sd = s.state.stateDataInfo.Load();
    *req.mutable_forcefeedback() = sd && sd->has_wrench() ? sd->wrench() : arm_control::Wrench();
    // A frame that waits behind a slow call goes stale: the next tick builds
    // one from the newest wrench instead.
    if (s.chans.mainArmReqChan->SendFor(std::move(req), interval, *s.armDone) == util::ChanStatus::kTimeout) {
      dropped.Add(1, "force feedback frames not handed over within %d ms, dropped: %d", interval.count());
    }
  }
  log::Infof("stream client context done, feedback write close");
}

}  // namespace teleop::session
