#include "cloud/stream.h"
#include "log/log.h"
#include "session/session_tasks.h"

namespace teleop::session {
namespace {

constexpr int kMaxUnavailableRetries = 6;  // status 14 in a row before the stream counts as lost

bool TokenMatches(const SharedState& state, const arm_control::ArmTele& msg) {
  const auto token = state.sessionToken.Load();
  return token && msg.has_req_header() && msg.req_header().has_token() &&
         msg.req_header().token().uuid() == token->uuid();
}

}  // namespace

void ArmStreamReceiver(Session& s) {
  int retry = 0;
  for (;;) {
    if (s.armDone->Done()) {
      log::Infof("stream client context done, stream Recv close");
      break;
    }
    arm_control::ArmTele msg;
    if (!s.armTeleStream->Recv(&msg)) {
      const grpc::Status status = s.armTeleStream->Status();
      const std::string err = cloud::RecvEndText(status);
      if (status.error_code() == grpc::StatusCode::UNAVAILABLE && retry < kMaxUnavailableRetries) {
        ++retry;
        log::Errorf("stream send to ws recv err: %v, retry time: %d", err, retry);
        continue;
      }
      log::Errorf("stream send to ws recv err: %v", err);
      break;
    }
    retry = 0;
    if (!TokenMatches(s.state, msg)) {
      log::Errorf("ErrorCode: %d, session token check fail", kErrTokenCheck);
      s.Push(rspErrorWithCode(s.state, kErrTokenCheck, "session token check fail"));
      break;
    }
    auto& queue = msg.has_ack() ? s.chans.teleAckChan : s.chans.teleStateChan;
    queue->Send(std::move(msg), *s.ctx);
  }
  s.armTeleStream->CloseSend();
  s.armDone->Cancel();
  s.ctx->Cancel();
}

}  // namespace teleop::session
