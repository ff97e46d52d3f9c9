#include "log/log.h"
#include "session/session_tasks.h"

namespace teleop::session {

// For now the reports are taken off the queue so the receiver never waits on
// it; turning them into page messages is still to come.
void StateFeed(Session& s) {
  while (s.chans.teleStateChan->Recv(*s.armDone)) {
  }
  log::Infof("stream client context done, reqMsg close");
  s.armTeleStream->CloseSend();
  s.ctx->Cancel();
}

}  // namespace teleop::session
