/*
 * Builds each operator command's request on the arm stream and wraps the steps all commands share
 * around it. SendRequest stamps a fresh header, sets the command's control type and lets FillBody
 * add the body its Body value selects, then registers the count for an acknowledgement before the
 * send; WaitAck later collects the answer for that count. The remaining helpers log and push coded
 * errors, post the control-state loop's stop signal, set the grip signal and forward requests to
 * the main-arm driver on the reply queue kept for each request type.
 */
#include "session/command_forms.h"

#include "log/log.h"
#include "mainarm/link.h"
#include "registry/enum_text.h"
#include "session/ack_table.h"
#include "session/arm_send.h"

namespace teleop::session {
namespace {

// The on and off members of a pair share one case, and the bool written is whether the value is
// the on member, so kLockOff and kFeedbackOff still set their field, to false.
void FillBody(const Command& c, const Req& req, arm_control::ArmTele* msg) {
  switch (c.body) {
    case Body::kNone:
      return;
    case Body::kLockOn:
    case Body::kLockOff:
      msg->mutable_req_massage()->set_lock(c.body == Body::kLockOn);
      return;
    case Body::kFeedbackOn:
    case Body::kFeedbackOff:
      msg->mutable_req_massage()->set_open_force_feedback(c.body == Body::kFeedbackOn);
      return;
    case Body::kJogMove: {
      const JogMove& j = req.jog_move;
      auto* out = msg->mutable_req_massage()->mutable_jog_move();
      out->set_joint1(j.joint1);
      out->set_joint2(j.joint2);
      out->set_joint3(j.joint3);
      out->set_joint4(j.joint4);
      out->set_joint5(j.joint5);
      out->set_joint6(j.joint6);
      out->set_x(j.x);
      out->set_y(j.y);
      out->set_z(j.z);
      out->set_controltype(j.type);
      return;
    }
    case Body::kDressChange: {
      // The parse result is not checked; dress starts as Unknow, and a text that Parse does not
      // accept leaves that starting value in place.
      auto dress = arm_control::Unknow;
      arm_control::AutomaticDressChange_Parse(req.auto_task_type, &dress);
      msg->mutable_req_massage()->set_control_state(arm_control::automatic);
      msg->mutable_req_massage()->set_automatic_dress_change(dress);
      return;
    }
    case Body::kAutomatic:
      msg->mutable_req_massage()->set_control_state(arm_control::automatic);
      return;
  }
}

}  // namespace

std::pair<int64_t, std::string> SendRequest(Session& s, const Command& c, const Req& req) {
  arm_control::ArmTele msg;
  *msg.mutable_req_header() = NewReqHeader(s);
  msg.set_control_type(c.type);
  FillBody(c, req, &msg);
  // The count is read back from the header so the caller can hand it to WaitAck; SendAwaitingAck
  // registers the count before sending, so an acknowledgement that arrives quickly still has a
  // place to land.
  return {msg.req_header().count(), SendAwaitingAck(s, msg)};
}

std::optional<arm_control::Ack> WaitAck(Session& s, int64_t count, int seconds) {
  return getAckFromChan(s.state, *s.ctx, count, seconds);
}

// The log entry names log_word and the pushed reply names page_word, so "start" logs "idle" but
// tells the page "tele_idle"; kSkipErrorStep keeps the loop from reporting the pass a second time.
CommandOutcome WrongState(Session& s, const Command& c, arm_control::ControlState current) {
  const std::string state = EnumText(current);
  log::Errorf("ErrorCode: %d, cmd %s must be in %s state, current server state is %s", kErrWrongState, c.word,
              c.log_word, state);
  s.Push(rspErrorWithCode(
      s.state, kErrWrongState,
      Sprintf("cmd %s must be in %s state, current server state is %s", c.word, c.page_word, state)));
  return {CommandOutcome::Next::kSkipErrorStep, {}};
}

void ReportCoded(Session& s, ErrorCode code, const std::string& text) {
  log::Errorf("ErrorCode: %d, %s", code, text);
  s.Push(rspErrorWithCode(s.state, code, text));
}

bool PostStopSignal(SharedState& state) {
  const auto queue = state.endControlStreamChan.Load();
  // No stop queue counts as success, the same result as a signal that was posted.
  if (!queue) return true;
  if (queue->Size() > 0) return false;
  // Only posters that saw it empty post, so the queue of five never fills.
  queue->TrySend(StopSignal{});
  return true;
}

void SetGripSignal(SharedState& state) {
  const auto current = state.mainArmTaskState.Load();
  // A fresh copy is modified and stored instead of the loaded snapshot, and an empty MainArmStates
  // is used when nothing has been stored yet.
  robot_ping::MainArmStates copy = current ? *current : robot_ping::MainArmStates();
  copy.set_gripsignal(true);
  state.mainArmTaskState.Store(std::move(copy));
}

std::optional<robot_ping::MainArmRespMsg> RequestDriver(Session& s, robot_ping::MainArmRequestMsg req) {
  // Replies are picked up from the queue kept for the request's type, so a reply reaches the
  // caller that asked for that type.
  const auto respChan = RespChanOf(s.chans.mainArmRespChans, req.requesttype());
  return mainarm::RequestMainArm(*s.ctx, *s.chans.mainArmReqChan, respChan.get(), std::move(req),
                                 s.engine.driverCallDeadline);
}

bool SwitchForceFeedback(Session& s, bool open) {
  return mainarm::openMainArmForceFeedBack(
      *s.ctx, open, *s.chans.mainArmReqChan,
      *RespChanOf(s.chans.mainArmRespChans, robot_ping::OpenForceFeedback), s.engine.driverCallDeadline);
}

void CloseForceFeedback(Session& s) {
  if (!SwitchForceFeedback(s, false))
    ReportCoded(s, kErrCloseForceFeedback, "main arm close force feed back fail");
}

std::string ReplyTypeName(const std::optional<robot_ping::MainArmRespMsg>& reply) {
  return EnumText(reply ? reply->requesttype() : robot_ping::UNKNOWN);
}

}  // namespace teleop::session
