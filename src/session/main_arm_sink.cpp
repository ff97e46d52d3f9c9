/*
 * Connects the main-arm link to the session's shared state. It reads and stores the main-arm
 * state, sets the grip flag, decides from the server state and slave-arm lock whether a grip
 * change is passed on, and sends link errors to the page as coded replies.
 */
#include "session/main_arm_sink.h"

#include <utility>

#include "session/messages.h"

namespace teleop::session {

// Manual control and main-arm adjusting pass the change on whatever the arm state. Otherwise,
// missing state data, a missing slave-arm state or an unlocked arm each refuse it.
bool GripChangePassedOn(arm_control::ControlState serverState, const arm_control::StateData* stateDataInfo) {
  if (serverState == arm_control::manual_control || serverState == arm_control::adjusting_main_arm)
    return true;
  return stateDataInfo != nullptr && stateDataInfo->has_slave_arm_state() &&
         stateDataInfo->slave_arm_state().lock();
}

MainArmSink::MainArmSink(SharedState& state, std::function<void(Rsp)> push)
    : state_(state), push_(std::move(push)) {}

std::shared_ptr<const robot_ping::MainArmStates> MainArmSink::MainArmState() const {
  auto stored = state_.mainArmTaskState.Load();
  // Before anything is stored, a default built by InitialMainArmTaskState is returned, so callers
  // never get null.
  if (!stored) stored = std::make_shared<const robot_ping::MainArmStates>(InitialMainArmTaskState());
  return stored;
}

void MainArmSink::StoreMainArmState(robot_ping::MainArmStates state) {
  state_.mainArmTaskState.Store(std::move(state));
  state_.poseSent.store(false);
}

void MainArmSink::SetGripSignal(bool grip) { state_.gripSignal.store(grip); }

bool MainArmSink::GripChangePassedOn() const {
  const auto sd = state_.stateDataInfo.Load();
  return session::GripChangePassedOn(state_.serverState.load(), sd.get());
}

void MainArmSink::ReportError(mainarm::ErrorCode code, std::string_view text) {
  push_(rspErrorWithCode(state_, code, text));
}

}  // namespace teleop::session
