// The road of one session, top to bottom: set-up, the tasks started, the read
// loop, the clean-up. The tasks themselves live beside this file.

#include "session/tele_control.h"

#include <grpcpp/client_context.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "cloud/stream.h"
#include "http/request.h"
#include "http/response.h"
#include "log/log.h"
#include "mainarm/link.h"
#include "session/ack_table.h"
#include "session/commands.h"
#include "session/main_arm_sink.h"
#include "session/session.h"
#include "session/session_tasks.h"
#include "util/thread.h"
#include "util/uuid.h"

namespace teleop::session {
namespace {

using Clock = std::chrono::system_clock;

std::string TimeText(const std::optional<Clock::time_point>& t) {
  if (!t) return "0001-01-01 00:00:00 +0000 UTC";
  const std::time_t secs = Clock::to_time_t(*t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000 UTC", &tm);
  return buf;
}

std::shared_ptr<MainArmRespChan> RespChan(Session& s, robot_ping::MainArmClientRequestType type) {
  return RespChanOf(s.chans.mainArmRespChans, type);
}

// Main-arm initialiser: MainArmInit, then the driver's clock. A failed
// initialisation ends the session; the clock request then gets no answer.
void InitMainArm(Session& s) {
  robot_ping::MainArmRequestMsg init;
  init.set_requesttype(robot_ping::MainArmInit);
  const auto reply =
      mainarm::RequestMainArm(*s.ctx, *s.chans.mainArmReqChan, RespChan(s, robot_ping::MainArmInit).get(),
                              std::move(init), s.engine.driverCallDeadline);
  s.mainArmInitRunning.store(false);
  if (!mainarm::Succeeded(reply, robot_ping::MainArmInit, true)) {
    log::Errorf("ErrorCode: %d, init main arm false, error %v", kErrInitMainArm, reply ? reply->error() : "");
    s.WriteDirect(rspErrorWithCode(s.state, kErrInitMainArm, "init main arm false"));
    s.ctx->Cancel();
  }
  robot_ping::MainArmRequestMsg sync;
  sync.set_requesttype(robot_ping::SyncTime);
  sync.set_timestamp(static_cast<int64_t>(std::time(nullptr)));
  const auto synced =
      mainarm::RequestMainArm(*s.ctx, *s.chans.mainArmReqChan, RespChan(s, robot_ping::SyncTime).get(),
                              std::move(sync), s.engine.driverCallDeadline);
  if (!mainarm::Succeeded(synced, robot_ping::SyncTime, true))
    log::Errorf("sync time error: %s", synced ? synced->error() : "");
}

void WritePage(Session& s, const Rsp& rsp) {
  std::string err;
  const std::string text = EncodeRsp(rsp, &err);
  if (text.empty()) {
    log::Errorf("write websocket error, err is : %v", err);
    return;
  }
  if (err = s.wsConn->WriteFor(text, s.engine.pageWriteTimeout); !err.empty()) {
    log::Errorf("write websocket error, err is : %v", err);
  }
}

// Websocket writer: page messages until the arm stream ends; then what is
// already queued still goes out (the page learns why), nothing more.
void WebsocketWriter(Session& s) {
  for (;;) {
    auto rsp = s.chans.wsRspChan->Recv(*s.armDone);
    if (!rsp) break;
    WritePage(s, *rsp);
  }
  while (auto rsp = s.chans.wsRspChan->TryRecv()) WritePage(s, *rsp);
  log::Infof("stream client context done, websocket write close");
}

// Runs a unary cloud call under the session's cancellation and a deadline.
class CallContext {
 public:
  CallContext(const util::Context& cancel, std::chrono::milliseconds deadline)
      : guard_(cancel, [this] { ctx_.TryCancel(); }) {
    ctx_.set_deadline(std::chrono::system_clock::now() + deadline);
  }
  grpc::ClientContext* get() { return &ctx_; }

 private:
  grpc::ClientContext ctx_;
  util::CancelCallback guard_;
};

// Starts a stream; the start waits for a connection that may be in the
// making, so the session's end cancels it.
template <typename Start>
auto StartStream(Session& s, grpc::ClientContext& ctx, Start start) {
  const util::CancelCallback cancel(*s.ctx, [&ctx] { ctx.TryCancel(); });
  return start();
}

// Set-up steps 13 to 16; returns false when the session is to end.
bool OpenCloud(Session& s) {
  const cloud::Clients& cloud = s.engine.cloud;
  log::Infof("before OpenSession");
  session_manage::OpenSessionReq req;
  *req.mutable_serverid() = s.robotId;
  req.set_clientid(s.state.mainArmId.Get());
  req.set_userid(s.userId);
  req.set_sessiontype(session_manage::Arm_CONTROL);
  session_manage::OpenSessionResp resp;
  {
    CallContext ctx(*s.ctx, s.engine.cloudCallDeadline);
    const grpc::Status st = cloud.sessionManageClient->OpenSession(ctx.get(), req, &resp);
    if (!st.ok()) {
      const std::string err = cloud::StatusText(st);
      log::Errorf("ErrorCode: %d, open session err: %v", kErrOpenSession, err);
      s.WriteDirect(rspErrorWithCode(s.state, kErrOpenSession, "open session err " + err));
      return false;
    }
  }
  s.state.sessionToken.Store(resp.token());
  s.state.sessionId.Store(resp.sessionid());
  s.cloudSessionOpen = true;

  log::Infof("after OpenSession");
  {
    auto ctx = std::make_unique<grpc::ClientContext>();
    std::string err = cloud::GetOutgoingContext(*ctx, s.robotIdText);
    if (err.empty() && cloud.armConn)
      err = cloud::WaitForReady(*cloud.armConn, *s.ctx, s.engine.cloudCallDeadline);
    if (!err.empty()) {
      log::Errorf("ErrorCode: %d, open tele error: %v", kErrOpenTele, err);
      s.WriteDirect(rspErrorWithCode(s.state, kErrOpenTele, "open tele error" + err));
      return false;
    }
    auto call = StartStream(s, *ctx, [&] { return cloud.armControlClient->ArmTeleStream(ctx.get()); });
    s.armTeleStream =
        std::make_shared<ArmStream>(s.armDone, std::move(ctx), std::move(call), s.engine.streamSendBound);
  }

  log::Infof("before UpdateSessionState");
  {
    auto ctx = std::make_unique<grpc::ClientContext>();
    std::string err;
    if (cloud.sessionConn) err = cloud::WaitForReady(*cloud.sessionConn, *s.ctx, s.engine.cloudCallDeadline);
    if (!err.empty()) {
      log::Errorf("ErrorCode: %d, open update session error: %v", kErrUpdateSession, err);
      s.WriteDirect(rspErrorWithCode(s.state, kErrUpdateSession, "open update session error" + err));
      return false;
    }
    auto call =
        StartStream(s, *ctx, [&] { return cloud.sessionManageClient->UpdateSessionState(ctx.get()); });
    s.sessionStateStream = std::make_shared<SessionStateStream>(s.ctx, std::move(ctx), std::move(call),
                                                                s.engine.streamSendBound);
  }
  log::Infof("after UpdateSessionState");
  return true;
}

// Set-up up to the read loop; false when the session is to end.
bool SetUp(Session& s, http::Context& c, bool* cleanupRegistered) {
  // Step 5: the query.
  std::string robotId, userId;
  const std::string bindErr = http::BindRequest(c, {{"robot_id", &robotId}, {"userId", &userId}});
  if (!bindErr.empty() || robotId.empty() || userId.empty()) {
    s.WriteDirect(rspErrorWithCode(s.state, "400", "request error or robotid or userid is nil"));
    log::Errorf("request error or robotid or userid is nil: %v \n", bindErr.empty() ? "<nil>" : bindErr);
    return false;
  }
  s.robotIdText = robotId;
  s.userId = userId;
  log::Infof("robot id is %s", robotId);
  log::Infof("user id is %s", userId);
  *cleanupRegistered = true;  // step 7: the session's cancellation and its clean-up

  // Step 8: the driver, state stream first.
  const conf::SocketServer& sockets = s.engine.config.SocketServer;
  const auto dial = [&s](const std::string& address, std::shared_ptr<mainarm::Conn>* conn) {
    std::string err;
    *conn = mainarm::DialMainArmDriver(address, &err);
    if (*conn) return true;
    log::Errorf("ErrorCode: %d, connect main arm driver error: %v \n", kErrConnectDriver, err);
    s.WriteDirect(rspErrorWithCode(s.state, kErrConnectDriver, "connect main arm driver error" + err));
    return false;
  };
  if (!dial(sockets.StreamPort, &s.streamConn) || !dial(sockets.CallPort, &s.callConn)) return false;
  s.linkStarted.store(true);

  // Steps 9 and 10: the link's queues and loops, initialisation beside them.
  s.state.gripSignal.store(true);
  ResetAckChans(s.state);
  const int64_t errTimes = sockets.ErrTimes;
  const auto sink = std::make_shared<MainArmSink>(s.state, [&s](Rsp rsp) { s.Push(std::move(rsp)); });
  const auto deadline = s.engine.driverCallDeadline;
  s.tasks.Go("call loop", [&s, sink, deadline] {
    struct Ended {  // also when the loop throws
      util::Context& ended;
      ~Ended() { ended.Cancel(); }
    } ended{*s.callLoopEnded};
    mainarm::connectMainArmDriverForCall(s.ctx, s.callConn, s.chans.mainArmReqChan, s.chans.mainArmRespChans,
                                         sink, deadline);
  });
  s.tasks.Go("state loop", [&s, errTimes, sink, deadline] {
    mainarm::connectMainArmDriverForStream(errTimes, s.ctx, s.streamConn, s.chans.mainArmReqChan,
                                           RespChan(s, robot_ping::PostEnablePower), sink, deadline);
  });
  s.mainArmInitRunning.store(true);
  s.tasks.Go("main arm init", [&s] { InitMainArm(s); });
  s.tasks.Go("force feedback off", [&s, deadline] {
    mainarm::openMainArmForceFeedBack(*s.ctx, false, *s.chans.mainArmReqChan,
                                      *RespChan(s, robot_ping::OpenForceFeedback), deadline);
  });

  // Step 11: the main arm's id.
  const std::string id = mainarm::getMainArmId(*s.ctx, *s.chans.mainArmReqChan,
                                               *RespChan(s, robot_ping::GetMainArmId), deadline);
  s.state.mainArmId.Set(id);
  if (id.empty()) {
    log::Errorf("ErrorCode: %d, init fail to get main arm id", kErrMainArmId);
    s.WriteDirect(rspErrorWithCode(s.state, kErrMainArmId, "init fail to get main arm id"));
    return false;
  }

  // Step 12: the robot id.
  std::string bytes;
  if (!util::ParseUuid(robotId, &bytes).empty()) {
    s.WriteDirect(rspErrorWithCode(s.state, "400", "fail to Parse robotId"));
    return false;
  }
  s.robotId.set_uuid(bytes);

  return OpenCloud(s);
}

void StartTasks(Session& s) {
  s.tasks.Go("websocket writer", [&s] { WebsocketWriter(s); });
  s.tasks.Go("force feedback", [&s] { ForceFeedbackSender(s); });
  s.tasks.Go("session receiver", [&s] { SessionStreamReceiver(s); });
  s.tasks.Go("keep-alive", [&s] { KeepAliveSender(s); });
  s.tasks.Go("arm receiver", [&s] { ArmStreamReceiver(s); });
  s.tasks.Go("state feed", [&s] { StateFeed(s); });
  s.tasks.Go("ack dispatcher", [&s] { AckDispatcher(s); });
  s.tasks.Go("heartbeat", [&s] { HeartbeatSender(s); });
}

// Whether the page's watcher cancels the session when the page goes.
void WatcherCancels(Session& s, bool cancels) {
  std::lock_guard lock(s.pageMu);
  s.watcherCancels = cancels;
}

// The read loop hands the page's end to the watcher while it carries out the
// command it read; when the page has gone already, *gone says why: the
// command is then not carried out, and the loop keeps the end.
void HandPageEndToWatcher(Session& s, std::string* gone) {
  std::lock_guard lock(s.pageMu);
  *gone = s.pageGone;
  s.watcherCancels = gone->empty();
}

void PauseAt(Session& s, PageEndPoint point) {
  if (s.engine.pageEndPause) s.engine.pageEndPause(point);
}

void ReadLoop(Session& s) {
  const auto allowance = std::chrono::seconds(s.server.WsHeartInterval);
  for (;;) {
    WatcherCancels(s, false);
    const http::WebSocket::ReadResult got = s.wsConn->Read(allowance);
    if (!got.error.empty()) PauseAt(s, PageEndPoint::kReadFailed);
    Req req;
    std::string err = got.error;
    if (err.empty()) err = DecodeReq(got.data, &req);
    // A failed read leaves the page's end with this loop, so the session
    // ends as a close always does, whoever saw the end first. A command that
    // came before the page left is not carried out for it.
    if (err.empty()) HandPageEndToWatcher(s, &err);
    if (!err.empty()) {
      log::Errorf("err is %v, apply is %v", err, req);
      return;
    }
    if (s.armDone->Done()) {
      const std::string reason = s.ArmEndReason();
      // The writer has stopped with the arm stream, so this last word goes
      // out directly; the page learns why its session ends.
      s.WriteDirect(rspError(s.state, Sprintf("stream client done, err is %v", reason)));
      log::Infof("stream client done, ws Exit ,err is %v", reason);
      return;
    }
    const CommandOutcome out = HandleCommand(s, req);
    if (out.next == CommandOutcome::Next::kEndSession) return;
    if (out.next == CommandOutcome::Next::kSkipErrorStep || out.error.empty()) continue;
    log::Errorf("rsp error is %v", out.error);
    s.Push(rspError(s.state, out.error));
  }
}

// The service stops: the session is cancelled, so no wait of the session
// outlives the stop, whatever it waits for; the clean-up then runs as always
// and switches the force feedback off first.
void StopSession(Session& s) {
  s.ctx->Cancel();
  s.wsConn->Close();
}

// A stopping service does not leave the main arm in force feedback. A queued
// request would wait behind the call in flight, which the driver may never
// answer, so the switch goes straight onto the call socket once the call
// loop has ended; no reply is awaited.
void ForceFeedbackOffAtStop(Session& s) {
  if (!s.engine.stopping->Done() || !s.linkStarted.load()) return;
  const auto end = std::chrono::steady_clock::now() + s.engine.stopForceFeedbackWait;
  s.ctx->Cancel();  // the stop's own cancellation may not have run yet
  if (!s.callLoopEnded->WaitUntil(end)) {
    log::Errorf("call loop did not end in time, force feedback switch not written");
    return;
  }
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  mainarm::WriteForceFeedbackSwitch(*s.callConn, false, left);
}

// The page's going cancels the session at once while a command or the
// set-up waits; a read under way, a failed one and the clean-up see it
// themselves.
void WatchPage(Session& s) {
  const std::string why = s.wsConn->AwaitGone(*s.ctx);
  if (why.empty() || s.ctx->Done()) return;
  log::Infof("page connection ended: %v", why);
  PauseAt(s, PageEndPoint::kWatcherSaw);
  bool cancel = false;
  {
    std::lock_guard lock(s.pageMu);
    s.pageGone = why;
    cancel = s.watcherCancels;
  }
  if (cancel) s.ctx->Cancel();
  PauseAt(s, PageEndPoint::kWatcherActed);
}

// The clean-up, in the reverse order of set-up, as far as set-up got.
void CleanUp(Session& s, bool sessionCleanup) {
  WatcherCancels(s, false);
  PauseAt(s, PageEndPoint::kCleanUpBegins);
  ForceFeedbackOffAtStop(s);
  if (s.sessionStateStream) s.sessionStateStream->CloseSend();
  if (s.armTeleStream) s.armTeleStream->CloseSend();
  if (s.cloudSessionOpen) {
    // A fresh context, untouched by the session's cancellation, with a
    // deadline: a silent cloud must not hold the session lock for ever.
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + s.engine.cloudCallDeadline);
    google::protobuf::Empty empty;
    const grpc::Status st =
        s.engine.cloud.sessionManageClient->CloseSession(&ctx, CloseSessionRequest(s), &empty);
    if (!st.ok())
      log::Errorf("ErrorCode: %d, close session error: %v", kErrCloseSession, cloud::StatusText(st));
    log::Infof("after CloseSession");
  }
  if (s.callConn) s.callConn->Close();
  if (s.streamConn) s.streamConn->Close();
  if (sessionCleanup) {
    log::Infof("ctx cancel");
    s.state.gripSignal.store(true);
    s.state.serverState.store(arm_control::unknow_control_state);
    s.ctx->Cancel();
    std::this_thread::sleep_for(s.engine.endPause);
  }
  s.ctx->Cancel();
  if (s.wsConn) s.wsConn->Close();
  // Every task is joined before the latest states are reset and the lock is
  // freed, so no task of this session writes the next one's state.
  s.tasks.JoinAll();
  if (s.armTeleStream) s.armTeleStream->Close();
  if (s.sessionStateStream) s.sessionStateStream->Close();
  if (sessionCleanup) {
    s.state.gripSignal.store(true);
    s.state.serverState.store(arm_control::unknow_control_state);
    s.state.stateDataInfo.Clear();
    s.state.mainArmTaskState.Store(InitialMainArmTaskState());
  }
}

}  // namespace

void Session::WriteDirect(const Rsp& rsp) { WritePage(*this, rsp); }

std::string Session::ArmEndReason() const {
  if (armTeleStream && armTeleStream->Finished()) {
    // A call cancelled by the session's own cancellation ends as CANCELLED;
    // the reason is then that cancellation, as below.
    const grpc::Status st = armTeleStream->Status();
    if (!st.ok() && st.error_code() != grpc::StatusCode::CANCELLED) return cloud::StatusText(st);
  }
  return "context canceled";
}

void TeleControl(Engine& engine, http::Context& c) {
  SharedState& state = engine.state;
  log::Infof("tele control req");
  if (!state.teleMutex.TryLock()) {
    http::MakeJsonResp(c, 500, "get tele mutex fail");
    log::Infof("tele get mutex fail, lastTeleTime is %v", TimeText(state.lastTeleTime.Get()));
    return;
  }
  state.lastTeleTime.Set(Clock::now());
  // Freed last, after the session and all its tasks are gone, on every way out.
  struct Release {
    TryFlag& flag;
    ~Release() { flag.Unlock(); }
  } release{state.teleMutex};
  {
    Session s(engine);
    http::Context::UpgradeResult up = c.Upgrade();
    if (!up.error.empty()) {
      http::MakeJsonResp(c, 500, http::Data::Error(up.error));
      log::Errorf("websocket upgrade error: %v \n", up.error);
      return;
    }
    s.wsConn = up.ws;
    s.tasks.Go("page watcher", [&s] { WatchPage(s); });
    // A stopping service ends the session, wherever it waits; its clean-up still runs.
    const util::CancelCallback onStop(*engine.stopping,
                                      [&s] { s.tasks.Go("stop", [&s] { StopSession(s); }); });

    bool sessionCleanup = false;
    if (SetUp(s, c, &sessionCleanup)) {
      WatcherCancels(s, false);  // from here the read loop sees the page's end
      StartTasks(s);
      if (!engine.stopping->Done()) ReadLoop(s);
    }
    CleanUp(s, sessionCleanup);
  }
}

bool Shutdown(Engine& engine, std::chrono::milliseconds timeout) {
  engine.stopping->Cancel();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Holding the lock keeps every later session out until the process ends.
  while (!engine.state.teleMutex.TryLock()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace teleop::session
