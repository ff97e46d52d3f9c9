/*
 * Runs the service's two loops over the main-arm driver's sockets and the request helpers the
 * other tasks use. A requester calls RequestMainArm, which hands its request to mainArmReqChan;
 * connectMainArmDriverForCall takes one request at a time, writes its frame, and DeliverReply
 * reads reply frames and sends the matching one on that request type's reply queue.
 * connectMainArmDriverForStream reads state frames under a fresh deadline each pass, and
 * ApplyState stores them in the sink and may issue PostEnablePower through the same request queue.
 * In each loop a cancel callback interrupts the loop's BufferedReader, so a blocked read returns
 * kInterrupted, and each loop cancels the shared context when it ends.
 */
#include "mainarm/link.h"

#include <ctime>
#include <utility>

#include "log/log.h"
#include "mainarm/frame.h"
#include "registry/enum_text.h"

namespace teleop::mainarm {
namespace {

using Clock = std::chrono::steady_clock;
using robot_ping::MainArmRespMsg;

// Only these three kinds end the link; kTimeout, kIo and kDecode return false and the caller
// decides what they mean.
bool Disconnected(ReadErr kind) {
  return kind == ReadErr::kEof || kind == ReadErr::kUnexpectedEof || kind == ReadErr::kBadLength;
}

// The reply to the request just sent. ForceFeedback gets no reply, so one
// that comes all the same belongs to no request and is skipped.
Decoded<MainArmRespMsg> ReadReply(BufferedReader& reader) {
  for (;;) {
    Decoded<MainArmRespMsg> reply = DecodeMainArmResp(reader);
    // Only a ForceFeedback reply that decoded without error is skipped; any error goes back to the
    // caller at once.
    if (!reply.err && reply.msg && reply.msg->requesttype() == robot_ping::ForceFeedback) continue;
    return reply;
  }
}

// kNext takes the next request; kCancelled ends on the cancellation; kDisconnected and kUnanswered
// both end the loop with a lost link.
enum class ReplyOutcome { kNext, kCancelled, kDisconnected, kUnanswered };

// Reads until the reply to the request in flight arrives and hands it to its
// requester, the only one that can wait on that queue now: every other
// requester is still waiting to hand its request over. Reads and hands over
// until `readBy`; a reply that no requester takes by then is unanswered.
ReplyOutcome DeliverReply(BufferedReader& reader, const util::Context& ctx,
                          robot_ping::MainArmClientRequestType inFlight, const MainArmRespChans& chans,
                          Clock::time_point readBy) {
  // Null when the in-flight type has no reply queue; then one reply frame is still read and
  // dropped.
  const auto chan = RespChanOf(chans, inFlight);
  // The single deadline covers every frame read here, skipped ones included.
  reader.SetDeadline(readBy);
  for (;;) {
    Decoded<MainArmRespMsg> reply = ReadReply(reader);
    if (reply.err.kind == ReadErr::kInterrupted) return ReplyOutcome::kCancelled;
    if (reply.err.kind == ReadErr::kTimeout) return ReplyOutcome::kUnanswered;
    if (reply.err) {
      // A kDecode reply still carries the partly parsed message and goes on to be delivered, so
      // its requester fails by its own test.
      log::Errorf("decode main arm response msg error: %v\n", reply.err.text);
      if (Disconnected(reply.err.kind)) return ReplyOutcome::kDisconnected;
    }
    // A read that failed inside a frame leaves this request unanswered.
    if (!reply.msg || !chan) return ReplyOutcome::kNext;
    const auto type = reply.msg->requesttype();
    // Skipped replies are read under the same deadline, so a run of them can still end as
    // kUnanswered.
    if (!RespChanOf(chans, type)) continue;  // UNKNOWN and SetZero answer nobody
    if (type != inFlight) {
      log::Errorf("main arm reply of type %s while %s is in flight", EnumText(type), EnumText(inFlight));
    }
    // Only a timed-out hand-over counts as unanswered; any other send status moves on to the next
    // request.
    if (chan->SendFor(std::move(*reply.msg), readBy - Clock::now(), ctx) == util::ChanStatus::kTimeout) {
      return ReplyOutcome::kUnanswered;
    }
    return ReplyOutcome::kNext;
  }
}

// The stored state is read before the new one replaces it. When the change does not count, the
// stored grip is copied into the new state, so later states keep comparing against the old grip:
// stored false, new true with passedOn false keeps false, and the first true state after passedOn
// turns on counts. A counted change blocks this loop for the hand-over and the reply, each up to
// `deadline`.
void ApplyState(LinkSink& sink, const util::Context& ctx, robot_ping::MainArmStates state,
                MainArmReqChan& reqChan, MainArmRespChan& enablePowerRespChan,
                std::chrono::milliseconds deadline) {
  const auto stored = sink.MainArmState();
  sink.SetGripSignal(state.gripsignal());
  if (GripChangeCounts(state, *stored, sink.GripChangePassedOn())) {
    log::Infof("grip signal change, grip signal is %v", state.gripsignal());
    robot_ping::MainArmRequestMsg req;
    req.set_requesttype(robot_ping::PostEnablePower);
    req.set_enablepower(state.gripsignal());
    const auto reply = RequestMainArm(ctx, reqChan, &enablePowerRespChan, std::move(req), deadline);
    if (!Succeeded(reply, robot_ping::PostEnablePower, true)) {
      log::Errorf("ErrorCode: %d, set grip false, error %v", kErrSetGrip, reply ? reply->error() : "");
      sink.ReportError(kErrSetGrip, "set grip false");
    }
  } else {
    state.set_gripsignal(stored->gripsignal());
  }
  sink.StoreMainArmState(std::move(state));
}

}  // namespace

// For example a reply of the right type with success true and error "busy" passes only when
// need_empty_error is false.
bool Succeeded(const std::optional<MainArmRespMsg>& reply, robot_ping::MainArmClientRequestType type,
               bool need_empty_error) {
  return reply && reply->requesttype() == type && reply->RespBody_case() == MainArmRespMsg::kSuccess &&
         reply->success() && (!need_empty_error || reply->error().empty());
}

std::shared_ptr<Conn> DialMainArmDriver(const std::string& address, std::string* error) {
  return Conn::Dial(address, kConnectTimeout, error);
}

void connectMainArmDriverForCall(std::shared_ptr<util::Context> ctx, std::shared_ptr<Conn> conn,
                                 std::shared_ptr<MainArmReqChan> mainArmReqChan,
                                 MainArmRespChans mainArmRespChans, std::shared_ptr<LinkSink> sink,
                                 std::chrono::milliseconds deadline) {
  {
    // The inner block destroys the reader and its cancel callback before ctx->Cancel below fires.
    BufferedReader reader(conn);
    const util::CancelCallback wake(*ctx, [&reader] { reader.Interrupt(); });
    for (;;) {
      // Empty once the context is done.
      auto req = mainArmReqChan->Recv(*ctx);
      if (!req) {
        log::Infof("connectMainArmDriverForCall ctx done return");
        break;
      }
      // The requester's wait for the reply starts now, with the hand-over.
      const auto replyBy = Clock::now() + deadline;
      const auto type = req->requesttype();
      std::string err;
      const std::string frame = EncodeMainArmRequest(*req, &err);
      if (!err.empty()) {
        log::Errorf("encode main arm request msg error: %v\n", err);
        continue;  // nothing reached the driver, so no reply will come
      }
      ReplyOutcome out = ReplyOutcome::kNext;
      // The write ends early on the cancellation or at replyBy.
      const std::string werr = conn->Write(frame, ctx.get(), replyBy);
      if (!werr.empty()) log::Errorf("write main arm request msg error: %v\n", werr);
      if (ctx->Done()) {
        out = ReplyOutcome::kCancelled;
      } else if (!werr.empty() && Clock::now() >= replyBy) {
        // Not taken in time: the requester fails at its deadline, before the loss.
        out = ctx->WaitUntil(replyBy + kReplyGrace) ? ReplyOutcome::kCancelled : ReplyOutcome::kUnanswered;
      } else if (type == robot_ping::ForceFeedback) {
        // A ForceFeedback request moves straight on, even after a write error.
        continue;  // the driver does not answer it
      } else {
        out = DeliverReply(reader, *ctx, type, mainArmRespChans, replyBy + kReplyGrace);
      }
      if (out == ReplyOutcome::kNext) continue;
      if (out == ReplyOutcome::kCancelled) {
        log::Infof("connectMainArmDriverForCall ctx done return");
        break;
      }
      // The driver may still carry out a request it left unanswered; the
      // session must not go on as if it had failed.
      if (out == ReplyOutcome::kUnanswered) {
        log::Errorf("main arm request %s got no reply within %d ms", EnumText(type), deadline.count());
      }
      // Both kDisconnected and kUnanswered reach this report.
      log::Errorf("ErrorCode: %d,main arm socket connect error", kErrMainArmSocket);
      sink->ReportError(kErrMainArmSocket, "main arm socket disconnect");
      break;
    }
  }
  log::Infof("connectMainArmDriverForCall cancel");
  // Closing the reply queues ends any requester still waiting in RecvFor before the context is
  // cancelled.
  CloseMainArmRespChans(mainArmRespChans);
  ctx->Cancel();
}

void connectMainArmDriverForStream(int64_t maxErrTimes, std::shared_ptr<util::Context> ctx,
                                   std::shared_ptr<Conn> conn, std::shared_ptr<MainArmReqChan> mainArmReqChan,
                                   std::shared_ptr<MainArmRespChan> enablePowerRespChan,
                                   std::shared_ptr<LinkSink> sink, std::chrono::milliseconds deadline) {
  // Counts every non-disconnect read error over the whole loop; no good frame resets it.
  int64_t errTimes = 0;
  int64_t lastLogSec = 0;
  // Cleared only by disconnect; it decides only the final log line.
  bool cancelled = true;
  {
    BufferedReader reader(conn);
    const util::CancelCallback wake(*ctx, [&reader] { reader.Interrupt(); });
    const auto disconnect = [&] {
      sink->ReportError(kErrMainArmSocket, "main arm socket disconnect");
      cancelled = false;
    };
    while (!ctx->Done()) {
      // A deadline that passes before the 4 length bytes arrive comes back as kEof, so 100 ms of
      // silence ends the link; one that passes inside a body is kTimeout and counts as an error.
      reader.SetDeadline(std::chrono::steady_clock::now() + kStateReadDeadline);
      Decoded<robot_ping::MainArmStates> got = DecodeMainArmStates(reader);
      if (got.err.kind == ReadErr::kInterrupted) break;
      if (got.err) {
        log::Errorf("decode main arm states error: %v\n", got.err.text);
        if (Disconnected(got.err.kind)) {
          log::Errorf("ErrorCode: %d, main arm socket connect error", kErrMainArmSocket);
          disconnect();
          break;
        }
        ++errTimes;
        // With maxErrTimes at 1 or below, the first such error ends the loop.
        if (errTimes >= maxErrTimes) {
          log::Errorf("ErrorCode: %d, main arm socket connect error, errTimes is %d", kErrMainArmSocket,
                      errTimes);
          disconnect();
          break;
        }
        // After the pause the pass continues with no state, so the logging below sees a null
        // pointer.
        ctx->WaitFor(kStateErrorPause);
      }
      const int64_t now = static_cast<int64_t>(std::time(nullptr));
      const robot_ping::MainArmStates* states = got.msg ? &*got.msg : nullptr;
      // Wall-clock seconds, so the info log appears at most about once every 11 s.
      if (now - lastLogSec > 10) {
        log::Infof("recv states %v", states);
        lastLogSec = now;
      }
      log::Debugf("debug recv states %v", states);
      if (got.msg)
        ApplyState(*sink, *ctx, std::move(*got.msg), *mainArmReqChan, *enablePowerRespChan, deadline);
      // The pause paces a driver slower than the loop; a frame already
      // waiting means the driver is as fast as the pause or faster, and
      // pausing then would let the poses fall ever further behind the arm.
      if (!reader.Ready()) ctx->WaitFor(kStatePassPause);
    }
  }
  if (cancelled) log::Infof("connectMainArmDriverForStream ctx done return");
  log::Infof("connectMainArmDriverForStream cancel");
  ctx->Cancel();
}

// Both stages log a timeout; a cancelled or closed queue returns nullopt without a log.
std::optional<MainArmRespMsg> RequestMainArm(const util::Context& ctx, MainArmReqChan& mainArmReqChan,
                                             MainArmRespChan* respChan, robot_ping::MainArmRequestMsg req,
                                             std::chrono::milliseconds deadline) {
  const auto type = req.requesttype();
  const auto timedOut = [&] {
    log::Errorf("main arm request %s timed out after %d ms", EnumText(type), deadline.count());
  };
  const util::ChanStatus sent = mainArmReqChan.SendFor(std::move(req), deadline, ctx);
  if (sent == util::ChanStatus::kTimeout) timedOut();
  if (sent != util::ChanStatus::kOk) return std::nullopt;
  // With no reply queue, or for ForceFeedback, success of the hand-over is all the caller learns.
  if (type == robot_ping::ForceFeedback || respChan == nullptr) return std::nullopt;
  // The call loop wrote the request as it took it; the driver's time starts there.
  auto reply = respChan->RecvFor(deadline, ctx);
  if (reply.status == util::ChanStatus::kTimeout) timedOut();
  if (!reply) return std::nullopt;
  return std::move(reply.value);
}

std::string getMainArmId(const util::Context& ctx, MainArmReqChan& mainArmReqChan,
                         MainArmRespChan& idRespChan, std::chrono::milliseconds deadline) {
  robot_ping::MainArmRequestMsg req;
  req.set_requesttype(robot_ping::GetMainArmId);
  log::Infof("send get mainarm id, %v, %s\n", req, EnumText(req.requesttype()));
  const auto reply = RequestMainArm(ctx, mainArmReqChan, &idRespChan, std::move(req), deadline);
  // A missing reply, a reply of another type and a body other than an id all give "".
  if (!reply || reply->requesttype() != robot_ping::GetMainArmId) return "";
  const bool has_id = reply->RespBody_case() == MainArmRespMsg::kId;
  log::Infof("init main arm id is %v", has_id ? reply->id() : std::string());
  return has_id ? reply->id() : "";
}

bool openMainArmForceFeedBack(const util::Context& ctx, bool open, MainArmReqChan& mainArmReqChan,
                              MainArmRespChan& respChan, std::chrono::milliseconds deadline) {
  robot_ping::MainArmRequestMsg req;
  req.set_requesttype(robot_ping::OpenForceFeedback);
  req.set_openforcefeedback(open);
  log::Infof("send open force feed back req: %v", req);
  const auto reply = RequestMainArm(ctx, mainArmReqChan, &respChan, std::move(req), deadline);
  return Succeeded(reply, robot_ping::OpenForceFeedback, false);
}

bool WriteForceFeedbackSwitch(Conn& callConn, bool open, std::chrono::milliseconds bound) {
  // Once a write has been cut, a new frame would be read as the cut frame's rest, so nothing is
  // written.
  if (callConn.WriteCut()) {
    log::Errorf("call socket stopped in the middle of a frame, force feedback switch not written");
    return false;
  }
  robot_ping::MainArmRequestMsg req;
  req.set_requesttype(robot_ping::OpenForceFeedback);
  req.set_openforcefeedback(open);
  std::string err;
  const std::string frame = EncodeMainArmRequest(req, &err);
  if (!err.empty()) {
    log::Errorf("encode main arm request msg error: %v\n", err);
    return false;
  }
  log::Infof("send open force feed back req: %v", req);
  // With no context, only `bound` ends a write the peer does not take in.
  if (err = callConn.Write(frame, nullptr, Clock::now() + bound); !err.empty()) {
    log::Errorf("write main arm request msg error: %v\n", err);
    return false;
  }
  return true;
}

// With passedOn true, stored grip false and enable power true, a state with grip true and enable
// power true counts; if its enable power also changed, it does not.
bool GripChangeCounts(const robot_ping::MainArmStates& state, const robot_ping::MainArmStates& stored,
                      bool passedOn) {
  return passedOn && state.gripsignal() != stored.gripsignal() && state.enablepower() == stored.enablepower();
}

}  // namespace teleop::mainarm
