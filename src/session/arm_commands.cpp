// The commands that move the control state or drive the slave arm's tools.

#include <grpcpp/client_context.h>

#include <algorithm>
#include <chrono>
#include <iterator>

#include "cloud/stream.h"
#include "log/log.h"
#include "session/command_forms.h"
#include "session/control_state.h"

namespace teleop::session {
namespace {

using arm_control::ControlState;

// These error codes are passed to rspErrorWithCode and ReportCoded by the commands below, one code
// per kind of failure.
constexpr ErrorCode kErrSlaveArmLock = 101300008;
constexpr ErrorCode kErrSavePose = 101300009;
constexpr ErrorCode kErrSyncPose = 101300010;
constexpr ErrorCode kErrCancelTask = 101300023;
constexpr ErrorCode kErrAutoTransition = 101300029;
constexpr ErrorCode kErrAutoTask = 101300030;
constexpr ErrorCode kErrPoseDiff = 101300031;

// RunAutoTask accepts only these task types and ignores any other without pushing an error.
constexpr std::string_view kAutoTasks[] = {"Cloth_1", "Cloth_2", "Opening_tool", "Toilet_brush"};

// Returns empty text on success, which is how every caller here treats it.
std::string Transition(Session& s, ControlState to, const std::vector<ControlState>& allowed) {
  return transitionLocalStateAndServerStateAfterCheckPreStateAtomic(s, to, allowed);
}

// A pass that records a transition's failure for the read loop.
CommandOutcome Recorded(std::string err) { return {CommandOutcome::Next::kNextPass, std::move(err)}; }

// Carries no error text; commands here return it after pushing their own error, or when they go no
// further.
constexpr CommandOutcome kSkip{CommandOutcome::Next::kSkipErrorStep, {}};

// The switch to automatic before an automatic request; a refusal is pushed.
bool EnterAutomatic(Session& s) {
  // Only tele_idle and manual_idle are passed as starting states.
  const std::string err =
      Transition(s, arm_control::automatic, {arm_control::tele_idle, arm_control::manual_idle});
  if (err.empty()) return true;
  s.Push(rspErrorWithCode(s.state, kErrAutoTransition, err));
  return false;
}

}  // namespace

// Every path returns the default outcome, so a failure reaches the page only through ReportCoded.
CommandOutcome RunRequest(Session& s, const Req& req, const Command& c) {
  // c.texts picks one of two wordings for the same two reports.
  const bool plain = c.texts == Texts::kPlain;
  const auto [count, err] = SendRequest(s, c, req);
  if (!err.empty()) {
    ReportCoded(s, c.code,
                plain ? Sprintf("send %s data err: %v", c.word, err)
                      : Sprintf("send controlType %s data err: %v", c.word, err));
    return {};
  }
  log::Infof("wait for %s res", c.word);
  const auto ack = WaitAck(s, count, c.wait);
  log::Infof("got %s ack: %v", c.word, ack);
  // A missing ack, after a time-out or cancellation, is not reported; only an ack with result
  // false is.
  if (ack && !ack->result()) {
    ReportCoded(s, c.code,
                plain ? Sprintf("%s fail, err: %v", c.word, ack->errormsg())
                      : Sprintf("%s false, message is %s", c.word, ack->errormsg()));
  }
  return {};
}

// "end" closes the cloud session under the session's cancellation and ends
// the session; the clean-up closes it once more.
CommandOutcome RunEnd(Session& s, const Req&, const Command&) {
  log::Infof("end control");
  grpc::ClientContext ctx;
  // Bounded like the clean-up's: a cloud that never answers must not hold
  // the page's read loop, and so the session, for ever.
  ctx.set_deadline(std::chrono::system_clock::now() + s.engine.cloudCallDeadline);
  // Cancels the call as soon as the session's context fires, on top of the deadline.
  const util::CancelCallback cancel(*s.ctx, [&ctx] { ctx.TryCancel(); });
  google::protobuf::Empty empty;
  const grpc::Status st =
      s.engine.cloud.sessionManageClient->CloseSession(&ctx, CloseSessionRequest(s), &empty);
  // A failed close is only logged; both streams are half-closed and the session ends regardless.
  if (!st.ok()) log::Errorf("close session err: %v", cloud::StatusText(st));
  s.sessionStateStream->CloseSend();
  s.armTeleStream->CloseSend();
  return {CommandOutcome::Next::kEndSession, {}};
}

CommandOutcome RunStop(Session& s, const Req&, const Command&) {
  // The move to tele_idle comes first, so a refused transition stops the command before the stop
  // signal is posted.
  if (std::string err = Transition(s, arm_control::tele_idle, {}); !err.empty()) return Recorded(err);
  // When the signal cannot be posted, the force feedback stays open.
  if (!PostStopSignal(s.state)) return kSkip;
  CloseForceFeedback(s);
  return {};
}

CommandOutcome RunStart(Session& s, const Req&, const Command&) {
  SharedState& st = s.state;
  const auto sd = st.stateDataInfo.Load();
  // When there is no state data yet, the lock check passes.
  if (sd && sd->has_slave_arm_state() && sd->slave_arm_state().lock()) {
    log::Errorf("ErrorCode: %d,slave arm lock", kErrSlaveArmLock);
    s.Push(rspErrorWithCode(st, kErrSlaveArmLock, "slave arm lock"));
    return kSkip;
  }
  // Both refusals come before poseSent or the loop are touched, so a refused start changes
  // nothing.
  if (!checkPose(st)) {
    log::Errorf("pose diff too large");
    log::Errorf("ErrorCode: %d,pose diff too large", kErrPoseDiff);
    s.Push(rspErrorWithCode(st, kErrPoseDiff, "pose diff too large"));
    return kSkip;
  }
  // A running loop keeps its queue; a second loop ends at once.
  if (!st.manageMutex.Held())
    st.endControlStreamChan.Store(std::make_shared<StopChan>(kEndControlStreamCapacity));
  st.poseSent.store(true);
  // The loop gets the stop channel loaded now, so a channel stored by a later start does not reach
  // this loop.
  s.tasks.Go("control-state loop", [&s, stop = st.endControlStreamChan.Load()] {
    manageTeleStatesAndsendControlStreamBasedOnState(s, stop);
  });
  return {};
}

CommandOutcome RunAutoTask(Session& s, const Req& req, const Command& c) {
  if (std::find(std::begin(kAutoTasks), std::end(kAutoTasks), req.auto_task_type) == std::end(kAutoTasks)) {
    return kSkip;
  }
  log::Infof("auto task type: %s", req.auto_task_type);
  // EnterAutomatic has already pushed a refused switch to automatic.
  if (!EnterAutomatic(s)) return kSkip;
  const auto [count, err] = SendRequest(s, c, req);
  if (!err.empty()) {
    ReportCoded(s, kErrAutoTask, Sprintf("send control data err: %v", err));
    return {};
  }
  log::Infof("wait for action res");
  // The automatic-task wait belongs to this session and ends with it.
  s.tasks.Go("automatic task wait", [&s, count = count, wait = c.wait] {
    const auto ack = WaitAck(s, count, wait);
    // Once the session has ended, nothing is reported and no transition is made.
    if (s.ctx->Done()) return;
    // A time-out is reported as "ack is nil", in the same way as a failed ack.
    if (!ack || !ack->result()) {
      ReportCoded(s, kErrAutoTask,
                  Sprintf("automatic task fail, err: %v", ack ? ack->errormsg() : std::string("ack is nil")));
    }
    log::Infof("got action res: %v", ack);
    // Returns to tele_idle from automatic after success and failure alike; the result of the
    // transition is ignored.
    Transition(s, arm_control::tele_idle, {arm_control::automatic});
  });
  return {};
}

CommandOutcome RunCancelTask(Session& s, const Req& req, const Command& c) {
  const auto [count, err] = SendRequest(s, c, req);
  if (!err.empty()) {
    // A send failure is logged and recorded but not pushed to the page.
    log::Errorf("send control data err: %v", err);
    return Recorded(err);
  }
  const auto ack = WaitAck(s, count, c.wait);
  // On success the state moves back to tele_idle; a refused move is recorded, not pushed.
  if (ack && ack->result()) return Recorded(Transition(s, arm_control::tele_idle, {arm_control::automatic}));
  // The text carries the code itself and is also pushed together with the code.
  const std::string e = Sprintf("ErrorCode: %d,cancel automatic task fail, err is %v", kErrCancelTask,
                                ack ? ack->errormsg() : std::string("ack is nil"));
  s.Push(rspErrorWithCode(s.state, kErrCancelTask, e));
  return Recorded(e);
}

// Enters adjusting_main_arm from tele_idle or manual_idle; RunFinishAdjust leaves it for
// tele_idle.
CommandOutcome RunAdjust(Session& s, const Req&, const Command&) {
  return Recorded(
      Transition(s, arm_control::adjusting_main_arm, {arm_control::tele_idle, arm_control::manual_idle}));
}

CommandOutcome RunFinishAdjust(Session& s, const Req&, const Command&) {
  return Recorded(Transition(s, arm_control::tele_idle, {arm_control::adjusting_main_arm}));
}

CommandOutcome RunSavePose(Session& s, const Req& req, const Command& c) {
  // The state is read before EnterAutomatic, so the wait task can restore the state the save began
  // from.
  const ControlState previous = s.state.serverState.load();
  if (!EnterAutomatic(s)) return kSkip;
  const auto [count, err] = SendRequest(s, c, req);
  // A send failure is pushed, yet the wait task still starts, and the outcome records the error.
  if (!err.empty()) {
    s.Push(rspErrorWithCode(s.state, kErrSavePose, Sprintf("slave ret save pose err: %s", err)));
    log::Errorf("ErrorCode %d, slave_ret_save_pose ret save pose error write json err: %v", kErrSavePose,
                err);
  }
  // The save-pose wait belongs to this session and ends with it.
  s.tasks.Go("save pose wait", [&s, count = count, previous, wait = c.wait] {
    const auto ack = WaitAck(s, count, wait);
    if (s.ctx->Done()) return;
    // Unlike the automatic task, a time-out is not reported here.
    if (ack && !ack->result()) {
      log::Infof("%s", "ret save transition ack false, message is " + ack->errormsg());
      s.Push(rspErrorWithCode(s.state, kErrSavePose,
                              Sprintf("slave return save pose error, message is %s", ack->errormsg())));
    }
    // Returns to the state read before the save, after success, failure or time-out alike.
    Transition(s, previous, {arm_control::automatic});
  });
  return Recorded(err);
}

CommandOutcome RunSyncPose(Session& s, const Req&, const Command&) {
  SharedState& st = s.state;
  const ControlState previous = st.serverState.load();
  const auto arm = st.mainArmTaskState.Load();
  // The main arm must report power enabled, and the slave arm's joint positions must be known,
  // before the move to synchronize.
  if (!arm || !arm->enablepower()) {
    s.Push(rspError(st, "please release the grip"));
    return kSkip;
  }
  const auto sd = st.stateDataInfo.Load();
  if (!sd || !sd->has_joint_state()) {
    s.Push(rspError(st, "no slave arm pose data"));
    return kSkip;
  }
  if (std::string err =
          Transition(s, arm_control::synchronize, {arm_control::tele_idle, arm_control::manual_idle});
      !err.empty()) {
    s.Push(rspError(st, err));
    return kSkip;
  }
  // The slave arm's joint positions become the angles sent to the main arm.
  const auto& pose = sd->joint_state().position();
  log::Infof("slaveArmPose is %v", pose);
  robot_ping::MainArmRequestMsg req;
  req.set_requesttype(robot_ping::PostJointAngle);
  req.mutable_angle()->mutable_angle()->Assign(pose.begin(), pose.end());
  // reply may be empty; that case falls to the else branch, which names the reply type.
  const auto reply = RequestDriver(s, std::move(req));
  if (reply && reply->requesttype() == robot_ping::PostJointAngle) {
    // Success needs both the success case of the reply body and a true value; anything else is
    // pushed with kErrSyncPose.
    if (!(reply->RespBody_case() == robot_ping::MainArmRespMsg::kSuccess && reply->success())) {
      log::Errorf("main arm request failed, err is %v", reply->error());
      s.Push(rspErrorWithCode(
          st, kErrSyncPose,
          Sprintf("ErrorCode: %d,main arm request failed, err is %v", kErrSyncPose, reply->error())));
    }
  } else {
    const std::string text =
        Sprintf("main arm request type is PostJointAngle, resp type is %v", ReplyTypeName(reply));
    log::Errorf("%s", text);
    s.Push(rspError(st, text));
  }
  // Only a failure of the way back is reported once more.
  return Recorded(Transition(s, previous, {arm_control::synchronize}));
}

}  // namespace teleop::session
