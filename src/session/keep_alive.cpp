/*
 * Keeps the cloud session alive over the session-state stream. One task sends the session id,
 * token and robot id each interval, and the other reads replies. A reply that is not active, or a
 * read that fails while the session is still live, tells the page, half-closes both cloud streams
 * and cancels the session.
 */
#include <chrono>

#include "cloud/stream.h"
#include "log/log.h"
#include "session/session_tasks.h"
#include "util/ticker.h"

namespace teleop::session {

void KeepAliveSender(Session& s) {
  util::Ticker ticker(std::chrono::seconds(s.server.SessionHeartbeatInterval));
  while (ticker.Wait(*s.armDone)) {
    session_manage::UpdateSessionStateReq req;
    // When no id or token has been stored yet, the update goes out without it.
    if (auto id = s.state.sessionId.Load()) *req.mutable_sessionid() = *id;
    if (auto token = s.state.sessionToken.Load()) *req.mutable_token() = *token;
    *req.mutable_robotid() = s.robotId;
    req.set_isclient(true);
    if (!s.sessionStateStream->Send(req)) {
      log::Errorf("ErrorCode: %d, session heart beat send err: %v", kErrUpdateSession, "EOF");
    }
  }
  log::Infof("stream client context done, session Send close");
}

void SessionStreamReceiver(Session& s) {
  for (;;) {
    if (s.armDone->Done()) {
      log::Infof("stream client context done, session Recv close");
      return;
    }
    session_manage::UpdateSessionStateResp resp;
    const bool ok = s.sessionStateStream->Recv(&resp);
    // A successful reply that is no longer active falls through to the close path below, just as a
    // failed read does.
    if (ok && resp.active()) continue;
    if (!ok && s.armDone->Done()) continue;  // ended by the session's own end, seen above
    if (!ok && s.sessionStateStream->HalfClosed()) {
      // The cloud answered the service's own half-close ("end", clean-up):
      // the session is ending already, not closed by the cloud.
      log::Infof("stream client context done, session Recv close");
      return;
    }
    log::Errorf("session close, err: %v", ok ? "<nil>" : cloud::RecvEndText(s.sessionStateStream->Status()));
    // Push returns at once when ctx is done, so the error reply must be pushed before
    // ctx->Cancel() below.
    s.Push(rspErrorWithCode(s.state, kErrSessionClose, "session close"));
    s.armTeleStream->CloseSend();
    s.sessionStateStream->CloseSend();
    s.ctx->Cancel();
    return;
  }
}

}  // namespace teleop::session
