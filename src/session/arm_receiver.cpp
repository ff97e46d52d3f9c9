#include <algorithm>
#include <deque>
#include <optional>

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

// Never waits on the state feed, so acknowledgements are read however far
// behind it falls: when its queue is full, the oldest report that the feed
// owes no answer gives way to the newest.
void PassStateReport(Session& s, arm_control::ArmTele msg) {
  ArmTeleChan& queue = *s.chans.teleStateChan;
  using Reports = std::deque<arm_control::ArmTele>;
  bool victim = false;
  const util::ChanStatus st = queue.TrySendDropping(
      msg,
      [](const Reports& q, bool) -> std::optional<Reports::const_iterator> {
        const auto it = std::find_if(q.begin(), q.end(), [](const auto& m) { return !FeedAnswers(m); });
        if (it == q.end()) return std::nullopt;
        return it;
      },
      &victim);
  int64_t dropped = victim ? 1 : 0;
  if (st == util::ChanStatus::kWouldBlock) {
    // The queue holds only reports owed an answer (a cloud that numbers them
    // wrongly): one more of those waits rather than go unanswered.
    if (FeedAnswers(msg)) {
      queue.Send(std::move(msg), *s.ctx);
    } else {
      ++dropped;
    }
  }
  if (dropped > 0) s.stateDrops.Add(dropped, "state feed falls behind: %d state reports dropped");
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
    if (msg.has_ack()) {
      s.chans.teleAckChan->Send(std::move(msg), *s.ctx);
    } else {
      PassStateReport(s, std::move(msg));
    }
  }
  s.armTeleStream->CloseSend();
  s.armDone->Cancel();
  s.ctx->Cancel();
}

}  // namespace teleop::session
