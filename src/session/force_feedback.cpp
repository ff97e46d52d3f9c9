#include <chrono>

#include "log/log.h"
#include "session/session_tasks.h"
#include "util/chan.h"
#include "util/ticker.h"

namespace teleop::session {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kDropLogEvery{1};

}  // namespace

void ForceFeedbackSender(Session& s) {
  if (s.server.OpenForceFeedBack == 0) return;
  const std::chrono::milliseconds interval(s.server.FeedBackSendInterval);
  util::Ticker ticker(interval);
  int64_t dropped = 0;  // since the last entry about them
  Clock::time_point loggedAt{};
  const auto logDropped = [&] {
    log::Warnf("force feedback frames not handed over within %d ms, dropped: %d", interval.count(), dropped);
    dropped = 0;
    loggedAt = Clock::now();
  };
  while (ticker.Wait(*s.armDone)) {
    robot_ping::MainArmRequestMsg req;
    req.set_requesttype(robot_ping::ForceFeedback);
    const auto sd = s.state.stateDataInfo.Load();
    *req.mutable_forcefeedback() = sd && sd->has_wrench() ? sd->wrench() : arm_control::Wrench();
    // A frame that waits behind a slow call goes stale: the next tick builds
    // one from the newest wrench instead.
    if (s.chans.mainArmReqChan->SendFor(std::move(req), interval, *s.armDone) == util::ChanStatus::kTimeout) {
      ++dropped;
    }
    if (dropped > 0 && Clock::now() - loggedAt >= kDropLogEvery) logDropped();
  }
  if (dropped > 0) logDropped();
  log::Infof("stream client context done, feedback write close");
}

}  // namespace teleop::session
