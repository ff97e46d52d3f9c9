/*
 * Runs the control-state machine shared by the commands and the control-state loop. A transition
 * checks the current state under stateMutex, sends a switch_state request whose count is
 * registered for an acknowledgement, waits up to kTransitionAckSeconds, and commits serverState
 * unless the cloud answers false or the session ends. The loop is guarded by manageMutex and polls
 * serverState and gripSignal once every CheckStateInterval milliseconds. Releasing the grip moves
 * tele_idle (only when checkPose passes) or manual_idle to manual_control; gripping moves
 * manual_control to manual_idle. In manual_control the pose is sent once and not again while
 * poseSent stays true.
 */
#include "session/control_state.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "log/log.h"
#include "registry/enum_text.h"
#include "session/ack_table.h"
#include "session/arm_send.h"

namespace teleop::session {
namespace {

using arm_control::ControlState;

std::string Name(ControlState state) { return EnumText(state); }

// The pose message: the main arm's joint angles for the slave arm.
std::string SendPose(Session& s) {
  arm_control::ArmTele msg;
  *msg.mutable_req_header() = NewReqHeader(s);
  msg.set_control_type(arm_control::pose_data);
  auto* body = msg.mutable_req_massage();
  body->set_control_state(arm_control::manual_control);
  auto* joints = body->mutable_movj_canfd();
  // With no angle loaded, the pose still goes out, carrying an empty position list.
  if (auto m = s.state.mainArmTaskState.Load(); m && m->has_angle()) {
    for (double a : m->angle().angle()) joints->add_position(a);
  }
  return SendArmTele(s, msg);
}

void Transition(Session& s, ControlState to, ControlState from) {
  // The allowed list is only {from}, so if another transition changed the state after the loop
  // read it, this one is refused and only logged.
  const std::string err = transitionLocalStateAndServerStateAfterCheckPreStateAtomic(s, to, {from});
  if (!err.empty()) log::Errorf("transition state err: %v", err);
}

}  // namespace

// For example {tele_idle, manual_idle} gives "[tele_idle manual_idle]", and an empty list gives
// "[]".
std::string StateListText(const std::vector<ControlState>& states) {
  std::string out = "[";
  for (size_t i = 0; i < states.size(); ++i) {
    if (i > 0) out += " ";
    out += Name(states[i]);
  }
  return out + "]";
}

std::pair<int64_t, std::string> setServerStateAndGetCount(Session& s, ControlState newState) {
  arm_control::ArmTele msg;
  *msg.mutable_req_header() = NewReqHeader(s);
  msg.set_control_type(arm_control::switch_state);
  msg.mutable_req_massage()->set_control_state(newState);
  const int64_t count = msg.req_header().count();
  return {count, SendAwaitingAck(s, msg)};
}

std::string transitionLocalStateAndServerStateAfterCheckPreStateAtomic(
    Session& s, ControlState newState, const std::vector<ControlState>& allowed) {
  SharedState& st = s.state;
  // This log line reads the state before the lock is taken, so the from-state it shows can differ
  // from the one tested below.
  log::Infof("transition from %s to %s", Name(st.serverState.load()), Name(newState));
  // The lock is held across the send and the acknowledgement wait of up to 5 s, so a second
  // transition waits behind the first.
  std::lock_guard<std::mutex> lock(st.stateMutex);
  const ControlState current = st.serverState.load();
  if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), current) == allowed.end()) {
    const std::string err = Sprintf("transition from %s to %s error, current state %s should in %v",
                                    Name(current), Name(newState), Name(current), StateListText(allowed));
    log::Errorf("%s", err);
    return err;
  }
  const auto [count, sendErr] = setServerStateAndGetCount(s, newState);
  if (!sendErr.empty()) return sendErr;
  const auto ack = getAckFromChan(st, *s.ctx, count, kTransitionAckSeconds);
  if (!ack && s.ctx->Done()) return "context canceled";  // the session is over: nothing is committed
  log::Infof("getAckFromChan is %v, cnt is %d, newState is %s", ack ? &*ack : nullptr, count, Name(newState));
  // Only an explicit false result refuses the change: if 5 s pass with no answer while the session
  // is still live, newState is committed anyway.
  if (!ack || ack->result()) {
    st.serverState.store(newState);
    return {};
  }
  log::Infof("transition ack false");
  return "transition state error, massage is " + ack->errormsg();
}

void manageTeleStatesAndsendControlStreamBasedOnState(Session& s,
                                                      std::shared_ptr<StopChan> endControlStreamChan) {
  log::Infof("manageTeleStatesAndsendControlStreamBasedOnState enter");
  SharedState& st = s.state;
  // A second caller fails TryLock and returns at once; the lock is released only after the loop
  // exits.
  if (!st.manageMutex.TryLock()) {
    log::Infof("try lock ret");
    return;
  }
  const auto interval = std::chrono::milliseconds(s.server.CheckStateInterval);
  for (;;) {
    // The stop signal is checked first, and TryRecv takes it off the queue, which leaves the queue
    // empty so PostStopSignal can post again.
    if (endControlStreamChan && endControlStreamChan->TryRecv()) {
      log::Infof("manageTeleStatesAndsendControlStreamBasedOnState endControlStreamChan ret");
      break;
    }
    if (s.ctx->Done()) {
      log::Infof("manageTeleStatesAndsendControlStreamBasedOnState ctx done ret");
      break;
    }
    const ControlState state = st.serverState.load();
    const bool grip = st.gripSignal.load();
    switch (state) {
      case arm_control::tele_idle:
        if (!grip) {
          log::Infof("tele_idle to manual_control");
          if (checkPose(st)) {
            Transition(s, arm_control::manual_control, arm_control::tele_idle);
          } else {
            log::Errorf("pose diff too large, fail to manual control");
          }
        }
        break;
      case arm_control::manual_idle:
        if (!grip) {
          log::Infof("manual_idle to manual_control ");
          Transition(s, arm_control::manual_control, arm_control::manual_idle);
        }
        break;
      case arm_control::manual_control:
        if (grip) {
          log::Infof("manual_control to manual_idle");
          Transition(s, arm_control::manual_idle, arm_control::manual_control);
        } else if (!st.poseSent.load()) {
          if (std::string err = SendPose(s); !err.empty()) log::Errorf("send control data err: %v", err);
          // poseSent is set even when the send failed, so the loop does not retry a failed pose.
          st.poseSent.store(true);
        }
        break;
      default:
        log::Debugf("state is %s", Name(state));
    }
    s.ctx->WaitFor(interval);
  }
  log::Infof("manageTeleStatesAndsendControlStreamBasedOnState exit");
  st.manageMutex.Unlock();
}

bool checkPose(const SharedState& state) {
  const auto sd = state.stateDataInfo.Load();
  const auto main = state.mainArmTaskState.Load();
  // Any missing message or field counts as a mismatch, which blocks the move from tele_idle.
  if (!sd || !main || !main->has_angle() || !sd->has_joint_state()) return false;
  const auto& angles = main->angle().angle();
  const auto& positions = sd->joint_state().position();
  if (angles.size() < 6 || positions.size() < 6) return false;
  // Only the first six joints are compared and extra entries are ignored. The test is strict and
  // written as a negation, so a difference of 0.05 passes, 0.1 fails, and NaN fails.
  for (int i = 0; i < 6; ++i) {
    if (!(std::fabs(angles[i] - positions[i]) < kPoseTolerance)) return false;
  }
  return true;
}

}  // namespace teleop::session
