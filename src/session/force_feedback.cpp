#include <chrono>

#include "log/log.h"
#include "mainarm/link.h"
#include "session/session_tasks.h"
#include "util/ticker.h"

namespace teleop::session {

void ForceFeedbackSender(Session& s) {
  if (s.server.OpenForceFeedBack == 0) return;
  util::Ticker ticker(std::chrono::milliseconds(s.server.FeedBackSendInterval));
  while (ticker.Wait(*s.armDone)) {
    robot_ping::MainArmRequestMsg req;
    req.set_requesttype(robot_ping::ForceFeedback);
    const auto sd = s.state.stateDataInfo.Load();
    *req.mutable_forcefeedback() = sd && sd->has_wrench() ? sd->wrench() : arm_control::Wrench();
    mainarm::RequestMainArm(*s.armDone, *s.chans.mainArmReqChan, nullptr, std::move(req),
                            s.engine.driverCallDeadline);
  }
  log::Infof("stream client context done, feedback write close");
}

}  // namespace teleop::session
