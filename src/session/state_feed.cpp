// The state feed: every state report of the cloud becomes a message for the
// page, with the checks that keep the service's control state and the main
// arm in step with the slave arm.

#include <google/protobuf/repeated_field.h>

#include <optional>
#include <vector>

#include "log/log.h"
#include "registry/enum_text.h"
#include "session/arm_send.h"
#include "session/command_forms.h"
#include "session/control_state.h"
#include "session/session_tasks.h"

namespace teleop::session {
namespace {

using arm_control::ControlState;
using Joints = google::protobuf::RepeatedField<double>;

constexpr ErrorCode kErrStaleJointState = 101300016;
constexpr ErrorCode kErrStateMismatch = 101300021;
constexpr ErrorCode kErrJointLimit = 101300036;

constexpr int64_t kAnswerEvery = 100;   // state reports answered: counts that are multiples of this
constexpr int kMismatchReported = 100;  // mismatches in a row after which each one is reported
constexpr int kMismatchEnds = 150;      // and after which the session ends
constexpr int64_t kFreshness = 1000;    // main-arm timestamp minus slave time_sec, at most
constexpr double kDegrees = 57.29577951308232;
constexpr int kJoints = 6;

struct JointLimit {
  int index;     // in the Position list
  double limit;  // degrees
  bool over;     // broken above the limit, else below
  const char* text;
};

// Tested in this order, only in manual_control; the limit itself is no breach.
constexpr JointLimit kJointLimits[] = {
    {1, 180.0, true, "ErrorCode: %d, joint 2 over max limit %.1f"},
    {1, -20.0, false, "ErrorCode: %d, joint 2 under min limit %.1f"},
    {2, 140.0, true, "ErrorCode: %d, joint 3 over max limit %.1f"},
    {2, -140.0, false, "ErrorCode: %d, joint 3 under min limit %.1f"},
    {5, 300.0, true, "ErrorCode: %d, joint 6 over max limit %.1f"},
    {5, -300.0, false, "ErrorCode: %d, joint 6 under min limit %.1f"},
};

// Joint lists shorter than six leave out what needs the missing joints.
std::optional<std::vector<double>> PositionDiff(const Joints& positions) {
  if (positions.size() < kJoints) return std::nullopt;
  std::vector<double> out;
  for (int i = 0; i < kJoints; ++i) out.push_back(positions[i] * kDegrees);
  return out;
}

std::optional<std::vector<double>> JointAngleDiff(const Joints& angles, const Joints& positions) {
  if (angles.size() < kJoints || positions.size() < kJoints) return std::nullopt;
  std::vector<double> out;
  for (int i = 0; i < kJoints; ++i) out.push_back((angles[i] - positions[i]) * kDegrees);
  return out;
}

// The answer to a state report: its own header and a true ack of its count.
arm_control::ArmTele Answer(const arm_control::ArmTele& report, int64_t count) {
  arm_control::ArmTele answer;
  if (report.has_req_header()) *answer.mutable_req_header() = report.req_header();
  answer.mutable_ack()->set_count(count);
  SetNow(answer.mutable_ack()->mutable_timestamp());
  answer.mutable_ack()->set_result(true);
  return answer;
}

// Sends the feed's answers beside it, so a slow stream never holds the feed;
// one task for all of them, so a long session does not pile up threads.
void SendAnswers(Session& s, const std::shared_ptr<ArmTeleChan>& answers) {
  while (auto answer = answers->Recv(*s.armDone)) {
    if (std::string err = SendArmTele(s, *answer); !err.empty()) log::Errorf("send msg rsp error: %v", err);
  }
}

// A locked slave arm stops the control-state loop and returns to tele_idle.
void OnSlaveArmLocked(Session& s) {
  SharedState& st = s.state;
  if (st.manageMutex.Held()) PostStopSignal(st);
  const ControlState state = st.serverState.load();
  if (state == arm_control::unknow_control_state || state == arm_control::tele_idle ||
      state == arm_control::synchronize || state == arm_control::adjusting_main_arm) {
    return;
  }
  const std::string err =
      transitionLocalStateAndServerStateAfterCheckPreStateAtomic(s, arm_control::tele_idle, {});
  if (err.empty()) return;
  const std::string text = "state lock slave trans to idle error: " + err;
  log::Errorf("%s", text);
  s.Push(rspError(st, text));
}

void CheckJointLimits(Session& s, const Joints& positions, int64_t count) {
  for (const JointLimit& l : kJointLimits) {
    if (l.index >= positions.size()) continue;
    const double degrees = positions[l.index] * kDegrees;
    if (l.over ? !(degrees > l.limit) : !(degrees < l.limit)) continue;
    const std::string text = Sprintf(l.text, kErrJointLimit, l.limit);
    if (count % kAnswerEvery == 0) log::Errorf("%s", text);
    s.Push(rspErrorWithCode(s.state, kErrJointLimit, text));
  }
}

}  // namespace

bool FeedAnswers(const arm_control::ArmTele& report) {
  const int64_t count = report.has_req_header() ? report.req_header().count() : 0;
  return count % kAnswerEvery == 0;
}

void StateFeed(Session& s) {
  SharedState& st = s.state;
  const int64_t errTimes = s.engine.config.SocketServer.ErrTimes;
  int mismatch = 0;
  int64_t stale = 0;
  auto answers = std::make_shared<ArmTeleChan>(kQueueCapacity);
  s.tasks.Go("state answers", [&s, answers] { SendAnswers(s, answers); });
  for (;;) {
    auto got = s.chans.teleStateChan->Recv(*s.armDone);
    if (!got) {
      log::Infof("stream client context done, reqMsg close");
      break;
    }
    const arm_control::ArmTele& msg = *got;
    const int64_t count = msg.has_req_header() ? msg.req_header().count() : 0;
    std::shared_ptr<const arm_control::StateData> sd;
    if (msg.has_req_massage() && msg.req_massage().has_state_data()) {
      sd = std::make_shared<const arm_control::StateData>(msg.req_massage().state_data());
    }
    if (FeedAnswers(msg)) answers->Send(Answer(msg, count), *s.ctx);
    st.stateDataInfo.Store(sd);

    const auto arm = st.mainArmTaskState.Load();
    const robot_ping::MainArmStates& main = arm ? *arm : robot_ping::MainArmStates::default_instance();
    Rsp page;
    Data& data = page.data;
    data.enable_power = main.enablepower();
    data.is_force_feedback_open = main.isforcefeedbackopen();
    data.main_arm_id = st.mainArmId.Get();
    // A newer report supersedes this one unless it carries another abnormal message.
    page.state_key = sd && sd->has_abnormal_message() ? sd->abnormal_message().SerializeAsString() : "";
    if (!sd) {
      s.Push(std::move(page));
      continue;
    }

    if (sd->has_slave_arm_state() && sd->slave_arm_state().lock()) OnSlaveArmLocked(s);

    const ControlState local = st.serverState.load();
    if (sd->server_state() == local) {
      mismatch = 0;
    } else if (++mismatch > kMismatchReported) {
      const std::string text =
          Sprintf("server state is %s, but local state is %s", EnumText(sd->server_state()), EnumText(local));
      log::Errorf("ErrorCode: %d, %s", kErrStateMismatch, text);
      s.Push(rspErrorWithCode(st, kErrStateMismatch, text));
      if (mismatch > kMismatchEnds) break;
    }

    if (sd->has_force_control()) data.feed_back_data.force_control = sd->force_control();
    const arm_control::JointState& joints = sd->joint_state();
    data.feed_back_data.position_diff = PositionDiff(joints.position());
    if (main.timestamp() - joints.time_sec() <= kFreshness) {
      data.feed_back_data.joint_angle_diff = JointAngleDiff(main.angle().angle(), joints.position());
      stale = 0;
    } else if (++stale < errTimes) {
      log::Errorf("ErrorCode: %d, mainArmTaskState.Timestamp is %v, stateDataInfo.JointState.TimeSec is %v",
                  kErrStaleJointState, main.timestamp(), joints.time_sec());
    }
    if (st.serverState.load() == arm_control::manual_control) CheckJointLimits(s, joints.position(), count);

    if (sd->has_abnormal_message()) data.abnormal_message = sd->abnormal_message();
    data.server_state = sd->server_state();
    if (sd->has_slave_arm_state()) data.slave_arm_state = sd->slave_arm_state();
    data.task_state = sd->task_state();
    s.Push(std::move(page));
  }
  s.armTeleStream->CloseSend();
  s.ctx->Cancel();
}

}  // namespace teleop::session
