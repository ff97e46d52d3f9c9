#include "mainarm/link.h"

#include <ctime>
#include <utility>

#include "log/log.h"
#include "mainarm/frame.h"
#include "registry/enum_text.h"

namespace teleop::mainarm {
namespace {

using robot_ping::MainArmRespMsg;

bool Disconnected(ReadErr kind) {
  return kind == ReadErr::kEof || kind == ReadErr::kUnexpectedEof || kind == ReadErr::kBadLength;
}

// The reply to the request just sent. ForceFeedback gets no reply, so one
// that comes all the same belongs to no request and is skipped.
Decoded<MainArmRespMsg> ReadReply(BufferedReader& reader) {
  for (;;) {
    Decoded<MainArmRespMsg> reply = DecodeMainArmResp(reader);
    if (!reply.err && reply.msg && reply.msg->requesttype() == robot_ping::ForceFeedback) continue;
    return reply;
  }
}

void ApplyState(session::SharedState& shared, const util::Context& ctx, robot_ping::MainArmStates state,
                session::MainArmReqChan& reqChan, session::MainArmRespChan& enablePowerRespChan,
                session::RspChan& wsRspChan) {
  auto stored = shared.mainArmTaskState.Load();
  if (!stored) stored = std::make_shared<const robot_ping::MainArmStates>(session::InitialMainArmTaskState());
  shared.gripSignal.store(state.gripsignal());
  const auto sd = shared.stateDataInfo.Load();
  if (GripChangeCounts(state, *stored, shared.serverState.load(), sd.get())) {
    log::Infof("grip signal change, grip signal is %v", state.gripsignal());
    robot_ping::MainArmRequestMsg req;
    req.set_requesttype(robot_ping::PostEnablePower);
    req.set_enablepower(state.gripsignal());
    const auto reply = RequestMainArm(ctx, reqChan, &enablePowerRespChan, std::move(req));
    if (!Succeeded(reply, true)) {
      log::Errorf("ErrorCode: %d, set grip false, error %v", kErrSetGrip, reply ? reply->error() : "");
      wsRspChan.Send(session::rspErrorWithCode(shared, kErrSetGrip, "set grip false"), ctx);
    }
  } else {
    state.set_gripsignal(stored->gripsignal());
  }
  shared.mainArmTaskState.Store(std::move(state));
  shared.poseSent.store(false);
}

}  // namespace

bool Succeeded(const std::optional<MainArmRespMsg>& reply, bool need_empty_error) {
  return reply && reply->RespBody_case() == MainArmRespMsg::kSuccess && reply->success() &&
         (!need_empty_error || reply->error().empty());
}

std::shared_ptr<Conn> DialMainArmDriver(const std::string& address, std::string* error) {
  return Conn::Dial(address, kConnectTimeout, error);
}

void connectMainArmDriverForCall(session::SharedState& state, std::shared_ptr<util::Context> ctx,
                                 std::shared_ptr<Conn> conn,
                                 std::shared_ptr<session::MainArmReqChan> mainArmReqChan,
                                 session::MainArmRespChans mainArmRespChans,
                                 std::shared_ptr<session::RspChan> wsRspChan) {
  {
    BufferedReader reader(conn);
    const util::CancelCallback wake(*ctx, [&reader] { reader.Interrupt(); });
    for (;;) {
      auto req = mainArmReqChan->Recv(*ctx);
      if (!req) {
        log::Infof("connectMainArmDriverForCall ctx done return");
        break;
      }
      std::string err;
      const std::string frame = EncodeMainArmRequest(*req, &err);
      if (!err.empty()) {
        log::Errorf("encode main arm request msg error: %v\n", err);
        continue;  // nothing reached the driver, so no reply will come
      }
      if (std::string werr = conn->Write(frame, ctx.get()); !werr.empty()) {
        log::Errorf("write main arm request msg error: %v\n", werr);
      }
      if (req->requesttype() == robot_ping::ForceFeedback) continue;  // the driver does not answer it

      Decoded<MainArmRespMsg> reply = ReadReply(reader);
      if (reply.err.kind == ReadErr::kInterrupted) {
        log::Infof("connectMainArmDriverForCall ctx done return");
        break;
      }
      if (reply.err) {
        log::Errorf("decode main arm response msg error: %v\n", reply.err.text);
        if (Disconnected(reply.err.kind)) {
          log::Errorf("ErrorCode: %d,main arm socket connect error", kErrMainArmSocket);
          wsRspChan->Send(session::rspErrorWithCode(state, kErrMainArmSocket, "main arm socket disconnect"),
                          *ctx);
          break;
        }
      }
      if (!reply.msg) continue;
      const auto chan = session::RespChanOf(mainArmRespChans, reply.msg->requesttype());
      if (!chan) continue;  // UNKNOWN and SetZero have no requester
      if (reply.msg->requesttype() != req->requesttype()) {
        // Nobody waits on that type's queue: handing it over would hold the
        // loop until the session ends.
        log::Errorf("main arm reply of type %s while %s is in flight, dropped",
                    EnumText(reply.msg->requesttype()), EnumText(req->requesttype()));
        continue;
      }
      chan->Send(std::move(*reply.msg), *ctx);
    }
  }
  log::Infof("connectMainArmDriverForCall cancel");
  session::CloseMainArmRespChans(mainArmRespChans);
  ctx->Cancel();
}

void connectMainArmDriverForStream(session::SharedState& state, int64_t maxErrTimes,
                                   std::shared_ptr<util::Context> ctx, std::shared_ptr<Conn> conn,
                                   std::shared_ptr<session::MainArmReqChan> mainArmReqChan,
                                   std::shared_ptr<session::MainArmRespChan> enablePowerRespChan,
                                   std::shared_ptr<session::RspChan> wsRspChan) {
  int64_t errTimes = 0;
  int64_t lastLogSec = 0;
  bool cancelled = true;
  {
    BufferedReader reader(conn);
    const util::CancelCallback wake(*ctx, [&reader] { reader.Interrupt(); });
    const auto disconnect = [&] {
      wsRspChan->Send(session::rspErrorWithCode(state, kErrMainArmSocket, "main arm socket disconnect"),
                      *ctx);
      cancelled = false;
    };
    while (!ctx->Done()) {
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
        if (errTimes >= maxErrTimes) {
          log::Errorf("ErrorCode: %d, main arm socket connect error, errTimes is %d", kErrMainArmSocket,
                      errTimes);
          disconnect();
          break;
        }
        ctx->WaitFor(kStateErrorPause);
      }
      const int64_t now = static_cast<int64_t>(std::time(nullptr));
      const robot_ping::MainArmStates* states = got.msg ? &*got.msg : nullptr;
      if (now - lastLogSec > 10) {
        log::Infof("recv states %v", states);
        lastLogSec = now;
      }
      log::Debugf("debug recv states %v", states);
      if (got.msg)
        ApplyState(state, *ctx, std::move(*got.msg), *mainArmReqChan, *enablePowerRespChan, *wsRspChan);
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

std::optional<MainArmRespMsg> RequestMainArm(const util::Context& ctx,
                                             session::MainArmReqChan& mainArmReqChan,
                                             session::MainArmRespChan* respChan,
                                             robot_ping::MainArmRequestMsg req) {
  const bool awaits = req.requesttype() != robot_ping::ForceFeedback;
  if (mainArmReqChan.Send(std::move(req), ctx) != util::ChanStatus::kOk) return std::nullopt;
  if (!awaits || respChan == nullptr) return std::nullopt;
  auto reply = respChan->Recv(ctx);
  if (!reply) return std::nullopt;
  return std::move(reply.value);
}

std::string getMainArmId(const util::Context& ctx, session::MainArmReqChan& mainArmReqChan,
                         session::MainArmRespChan& idRespChan) {
  robot_ping::MainArmRequestMsg req;
  req.set_requesttype(robot_ping::GetMainArmId);
  log::Infof("send get mainarm id, %v, %s\n", req, EnumText(req.requesttype()));
  const auto reply = RequestMainArm(ctx, mainArmReqChan, &idRespChan, std::move(req));
  if (!reply || reply->requesttype() != robot_ping::GetMainArmId) return "";
  const bool has_id = reply->RespBody_case() == MainArmRespMsg::kId;
  log::Infof("init main arm id is %v", has_id ? reply->id() : std::string());
  return has_id ? reply->id() : "";
}

bool openMainArmForceFeedBack(const util::Context& ctx, bool open, session::MainArmReqChan& mainArmReqChan,
                              session::MainArmRespChan& respChan) {
  robot_ping::MainArmRequestMsg req;
  req.set_requesttype(robot_ping::OpenForceFeedback);
  req.set_openforcefeedback(open);
  log::Infof("send open force feed back req: %v", req);
  const auto reply = RequestMainArm(ctx, mainArmReqChan, &respChan, std::move(req));
  return Succeeded(reply, false);
}

bool GripChangeCounts(const robot_ping::MainArmStates& state, const robot_ping::MainArmStates& stored,
                      arm_control::ControlState serverState, const arm_control::StateData* stateDataInfo) {
  if (state.gripsignal() == stored.gripsignal() || state.enablepower() != stored.enablepower()) return false;
  if (serverState == arm_control::manual_control || serverState == arm_control::adjusting_main_arm)
    return true;
  return stateDataInfo != nullptr && stateDataInfo->has_slave_arm_state() &&
         stateDataInfo->slave_arm_state().lock();
}

}  // namespace teleop::mainarm
