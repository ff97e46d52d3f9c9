// The slave arm's lock, the tele-control switch, the force feedback at both
// ends and the main arm's id.

#include "log/log.h"
#include "mainarm/link.h"
#include "session/command_forms.h"
#include "session/control_state.h"

namespace teleop::session {
namespace {

constexpr ErrorCode kErrLock = 101300011;
constexpr ErrorCode kErrUnlock = 101300012;
constexpr ErrorCode kErrSearchId = 101300035;
constexpr ErrorCode kErrTeleIdle = 101300039;
constexpr ErrorCode kErrOpenForceFeedback = 101300041;
constexpr ErrorCode kErrTeleControl = 101300043;

// Sends a command's request; a send error is recorded for the pass.
struct Sent {
  int64_t count = 0;
  CommandOutcome outcome;
};
// The outcome always asks for the next pass and carries the send error, if any.
Sent SendRecorded(Session& s, const Command& c, const Req& req) {
  auto [count, err] = SendRequest(s, c, req);
  return {count, {CommandOutcome::Next::kNextPass, std::move(err)}};
}

// Main-arm re-initialiser: a failed initialisation ends the session; no clock is set.
void ReinitMainArm(Session& s) {
  robot_ping::MainArmRequestMsg init;
  init.set_requesttype(robot_ping::MainArmInit);
  const auto reply = RequestDriver(s, std::move(init));
  // Cleared before the result is checked, so after a failure a later start_tele_control can start
  // a new re-initialisation.
  s.mainArmInitRunning.store(false);
  if (mainarm::Succeeded(reply, robot_ping::MainArmInit, true)) return;
  log::Errorf("ErrorCode: %d, init main arm false, error %v", kErrInitMainArm, reply ? reply->error() : "");
  // Written straight to the page rather than queued, since the cancellation that follows ends the
  // session.
  s.WriteDirect(rspErrorWithCode(s.state, kErrInitMainArm, "init main arm false"));
  s.ctx->Cancel();
}

// The request of start_tele_control or stop_tele_control (`what` is "start"
// or "stop"): true when the cloud accepted it, else *out is the pass's outcome.
bool TeleSwitchAccepted(Session& s, const Req& req, const Command& c, std::string_view what,
                        CommandOutcome* out) {
  Sent sent = SendRecorded(s, c, req);
  if (!sent.outcome.error.empty()) {
    ReportCoded(s, kErrTeleControl, Sprintf("send %s tele control req failed", what));
    *out = sent.outcome;
    return false;
  }
  // No ack at all counts as not accepted and is reported nowhere here; *out then keeps what the
  // caller gave it.
  const auto ack = WaitAck(s, sent.count, c.wait);
  if (ack && !ack->result()) {
    ReportCoded(s, kErrTeleControl, Sprintf("%s tele control failed, message is %s", what, ack->errormsg()));
  }
  return ack && ack->result();
}

}  // namespace

CommandOutcome RunLock(Session& s, const Req& req, const Command& c) {
  Sent sent = SendRecorded(s, c, req);
  // The ack is awaited whatever the send gave; only a refused ack is reported, and the returned
  // outcome holds only the send error.
  const auto ack = WaitAck(s, sent.count, c.wait);
  if (ack && !ack->result()) ReportCoded(s, kErrLock, "lock slave arm failed, message is " + ack->errormsg());
  return sent.outcome;
}

CommandOutcome RunUnlock(Session& s, const Req& req, const Command& c) {
  Sent sent = SendRecorded(s, c, req);
  const auto ack = WaitAck(s, sent.count, c.wait);
  // With no ack the state and the main arm stay as they were.
  if (!ack) return sent.outcome;
  if (!ack->result()) {
    ReportCoded(s, kErrUnlock, "unlock slave arm failed, message is " + ack->errormsg());
    return sent.outcome;
  }
  // Any other state, unknow_control_state included, goes to tele_idle; a failure is pushed and
  // becomes the pass's error.
  const auto state = s.state.serverState.load();
  if (state != arm_control::tele_idle && state != arm_control::synchronize &&
      state != arm_control::adjusting_main_arm) {
    sent.outcome.error =
        transitionLocalStateAndServerStateAfterCheckPreStateAtomic(s, arm_control::tele_idle, {});
    if (!sent.outcome.error.empty()) {
      const std::string text = "unlock slave trans to idle error: " + sent.outcome.error;
      log::Errorf("%s", text);
      s.Push(rspError(s.state, text));
    }
  }
  // Power is switched on whether or not the transition worked; a failed request is logged and
  // pushed under the grip error code but leaves the outcome alone.
  robot_ping::MainArmRequestMsg power;
  power.set_requesttype(robot_ping::PostEnablePower);
  power.set_enablepower(true);
  const auto reply = RequestDriver(s, std::move(power));
  if (!mainarm::Succeeded(reply, robot_ping::PostEnablePower, true)) {
    log::Errorf("ErrorCode: %d, unlock set grip false, error %v", mainarm::kErrSetGrip,
                reply ? reply->error() : "");
    s.Push(rspErrorWithCode(s.state, mainarm::kErrSetGrip, "unlock set grip false"));
  }
  SetGripSignal(s.state);
  return sent.outcome;
}

CommandOutcome RunStartTele(Session& s, const Req& req, const Command& c) {
  // A repeat while the main arm is still being initialised starts no other.
  if (s.mainArmInitRunning.exchange(true)) {
    log::Infof("main arm init still running, start_tele_control starts no other");
  } else {
    s.tasks.Go("main arm re-init", [&s] { ReinitMainArm(s); });
  }
  CommandOutcome out;
  // The re-initialisation runs beside this request; a failed send or an unaccepted switch returns
  // before any state change.
  if (!TeleSwitchAccepted(s, req, c, "start", &out)) return out;
  const std::string err =
      transitionLocalStateAndServerStateAfterCheckPreStateAtomic(s, arm_control::tele_idle, {});
  if (err.empty()) return {};
  s.Push(rspErrorWithCode(s.state, kErrTeleIdle, Sprintf("init set tele idle err: %s", err)));
  log::Errorf("ErrorCode: %d, init set tele idle err: %s", kErrTeleIdle, err);
  // A failed move to tele_idle ends the session rather than the pass.
  return {CommandOutcome::Next::kEndSession, {}};
}

CommandOutcome RunStopTele(Session& s, const Req& req, const Command& c) {
  CommandOutcome out;
  if (!TeleSwitchAccepted(s, req, c, "stop", &out)) return out;
  const std::string err =
      transitionLocalStateAndServerStateAfterCheckPreStateAtomic(s, arm_control::unknow_control_state, {});
  // The error is both pushed with kErrTeleControl and returned, so the read loop also pushes it as
  // a plain error.
  if (!err.empty()) {
    s.Push(rspErrorWithCode(s.state, kErrTeleControl, Sprintf("stop tele control err: %s", err)));
    return {CommandOutcome::Next::kNextPass, err};
  }
  // Only after a successful move to unknow_control_state are the grip signal reset, the
  // control-state loop told to stop and the force feedback closed.
  SetGripSignal(s.state);
  PostStopSignal(s.state);
  CloseForceFeedback(s);
  return {};
}

// The driver first: when it refuses, nothing goes to the cloud.
CommandOutcome RunForceFeedback(Session& s, const Req& req, const Command& c) {
  // kFeedbackOn opens the feedback; any other body closes it.
  const bool open = c.body == Body::kFeedbackOn;
  if (!SwitchForceFeedback(s, open)) {
    ReportCoded(s, kErrOpenForceFeedback,
                open ? "main arm open force feed back fail" : "main arm close force feed back fail");
    // kSkipErrorStep keeps the read loop from pushing a second error, the failure being reported
    // already.
    return {CommandOutcome::Next::kSkipErrorStep, {}};
  }
  return RunRequest(s, req, c);
}

CommandOutcome RunSearchId(Session& s, const Req&, const Command&) {
  log::Infof("send search mainarm id");
  robot_ping::MainArmRequestMsg ask;
  ask.set_requesttype(robot_ping::GetMainArmId);
  const auto reply = RequestDriver(s, std::move(ask));
  // No reply, or a reply of another type, leaves the stored id as it was.
  if (!reply || reply->requesttype() != robot_ping::GetMainArmId) {
    ReportCoded(s, kErrSearchId,
                Sprintf("main arm request type is not GetMainArmId, resp type is %v", ReplyTypeName(reply)));
    return {CommandOutcome::Next::kSkipErrorStep, {}};
  }
  // A GetMainArmId reply without an id body gives an empty id, which is still stored and sent.
  const std::string id = reply->RespBody_case() == robot_ping::MainArmRespMsg::kId ? reply->id() : "";
  log::Infof("main arm id is %v", id);
  s.state.mainArmId.Set(id);
  Rsp rsp;
  rsp.data.main_arm_id = id;
  s.Push(std::move(rsp));
  return {};
}

}  // namespace teleop::session
