#include "session/commands.h"

#include <grpcpp/client_context.h>

#include "cloud/stream.h"
#include "log/log.h"

namespace teleop::session {
namespace {

// "end": closes the cloud session under the session's cancellation and ends
// the session; the clean-up closes it once more.
CommandOutcome End(Session& s) {
  log::Infof("end control");
  grpc::ClientContext ctx;
  const util::CancelCallback cancel(*s.ctx, [&ctx] { ctx.TryCancel(); });
  google::protobuf::Empty empty;
  const grpc::Status st =
      s.engine.cloud.sessionManageClient->CloseSession(&ctx, CloseSessionRequest(s), &empty);
  if (!st.ok()) log::Errorf("close session err: %v", cloud::StatusText(st));
  s.sessionStateStream->CloseSend();
  s.armTeleStream->CloseSend();
  return {CommandOutcome::Next::kEndSession, {}};
}

}  // namespace

session_manage::CloseSessionReq CloseSessionRequest(const Session& s) {
  session_manage::CloseSessionReq req;
  if (auto id = s.state.sessionId.Load()) *req.mutable_sessionid() = *id;
  if (auto token = s.state.sessionToken.Load()) *req.mutable_token() = *token;
  *req.mutable_serverid() = s.robotId;
  req.set_userid(s.userId);
  req.set_sessiontype(session_manage::Arm_CONTROL);
  return req;
}

CommandOutcome HandleCommand(Session& s, const Req& req) {
  if (req.cmd == "end") return End(s);
  return {};
}

}  // namespace teleop::session
