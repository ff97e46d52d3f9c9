/*
 * Checks the rule for passing grip changes on, both as the free function over a server state and
 * slave state and as MainArmSink's member reading the same values from shared state. It also
 * checks how the sink stores main-arm states and grip signals, and how it sends error replies to
 * the page through its callback.
 */
#include "session/main_arm_sink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace teleop::session {
namespace {

using namespace std::chrono_literals;

// Passed on in manual_control and adjusting_main_arm whatever the slave reports; in any other
// state only when a slave-arm state is present and locked.
TEST(GripChangePassedOn, Table) {
  struct Case {
    std::string name;
    arm_control::ControlState server_state;
    std::optional<bool> slave_lock;  // none: no slave-arm state at all
    bool passed_on;
  };
  const std::vector<Case> cases = {
      {"manual control", arm_control::manual_control, std::nullopt, true},
      {"adjusting the main arm", arm_control::adjusting_main_arm, std::nullopt, true},
      {"manual control, slave unlocked", arm_control::manual_control, false, true},
      {"tele idle, slave unlocked", arm_control::tele_idle, false, false},
      {"tele idle, no slave state", arm_control::tele_idle, std::nullopt, false},
      {"tele idle, slave locked", arm_control::tele_idle, true, true},
      {"manual idle", arm_control::manual_idle, std::nullopt, false},
      {"automatic, slave locked", arm_control::automatic, true, true},
  };
  for (const auto& c : cases) {
    std::optional<arm_control::StateData> sd;
    // No slave_lock means no StateData at all, which the function receives as a null pointer.
    if (c.slave_lock) sd.emplace().mutable_slave_arm_state()->set_lock(*c.slave_lock);
    EXPECT_EQ(GripChangePassedOn(c.server_state, sd ? &*sd : nullptr), c.passed_on) << c.name;

    SharedState state;
    state.serverState = c.server_state;
    if (sd) state.stateDataInfo.Store(*sd);
    // A no-op page callback is enough; the sink's answer must match the free function for the same
    // shared state.
    const MainArmSink sink(state, [](Rsp) {});
    EXPECT_EQ(sink.GripChangePassedOn(), c.passed_on) << c.name;
  }
  arm_control::StateData no_slave_state;
  // A StateData with no slave-arm state counts as unlocked.
  EXPECT_FALSE(GripChangePassedOn(arm_control::tele_idle, &no_slave_state));
}

TEST(MainArmSink, StatesAndGrip) {
  SharedState state;
  MainArmSink sink(state, [](Rsp) {});
  state.mainArmTaskState.Clear();
  // With no stored state, the sink falls back to the initial task state; comparing serialized
  // bytes checks every field.
  EXPECT_EQ(sink.MainArmState()->SerializeAsString(), InitialMainArmTaskState().SerializeAsString());

  // poseSent is set first to show that storing a new state clears it, so the control-state loop
  // sends that state's pose.
  state.poseSent = true;
  robot_ping::MainArmStates s;
  s.set_timestamp(5);
  sink.StoreMainArmState(s);
  EXPECT_EQ(state.mainArmTaskState.Load()->timestamp(), 5);
  EXPECT_EQ(sink.MainArmState()->timestamp(), 5);
  EXPECT_FALSE(state.poseSent.load()) << "the new state's pose is not sent yet";

  sink.SetGripSignal(true);
  EXPECT_TRUE(state.gripSignal.load());
  sink.SetGripSignal(false);
  EXPECT_FALSE(state.gripSignal.load());
}

// The numeric code becomes a decimal string, and the main arm id comes from shared state.
TEST(MainArmSink, ErrorsGoToThePage) {
  SharedState state;
  state.mainArmId.Set("arm-1");
  std::vector<Rsp> page;
  MainArmSink sink(state, [&page](Rsp rsp) { page.push_back(std::move(rsp)); });
  sink.ReportError(101300013, "main arm socket disconnect");
  ASSERT_EQ(page.size(), 1u);
  ASSERT_TRUE(page[0].data.abnormal_message.has_value());
  EXPECT_EQ(page[0].data.abnormal_message->error_code(), "101300013");
  EXPECT_EQ(page[0].data.abnormal_message->error_massage(), "main arm socket disconnect");
  EXPECT_EQ(page[0].data.main_arm_id, "arm-1");
}

}  // namespace
}  // namespace teleop::session
