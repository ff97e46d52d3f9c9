#pragma once

// The session's side of the main-arm link: the latest main-arm state, the
// grip, the control state that decides whether a grip change reaches the
// driver, and the page for the link's error replies.

#include <functional>
#include <memory>
#include <string_view>

#include "cloud/arm_control.pb.h"
#include "cloud/robot_ping.pb.h"
#include "mainarm/link_sink.h"
#include "session/state.h"

namespace teleop::session {

// Whether a grip change goes to the driver: under manual control, while the
// main arm is being adjusted, or while the slave arm is locked.
bool GripChangePassedOn(arm_control::ControlState serverState, const arm_control::StateData* stateDataInfo);

class MainArmSink final : public mainarm::LinkSink {
 public:
  // Error replies go to the page through `push`.
  MainArmSink(SharedState& state, std::function<void(Rsp)> push);

  std::shared_ptr<const robot_ping::MainArmStates> MainArmState() const override;
  void StoreMainArmState(robot_ping::MainArmStates state) override;
  void SetGripSignal(bool grip) override;
  bool GripChangePassedOn() const override;
  void ReportError(mainarm::ErrorCode code, std::string_view text) override;

 private:
  SharedState& state_;
  std::function<void(Rsp)> push_;
};

}  // namespace teleop::session
