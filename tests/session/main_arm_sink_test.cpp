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
    if (c.slave_lock) sd.emplace().mutable_slave_arm_state()->set_lock(*c.slave_lock);
    EXPECT_EQ(GripChangePassedOn(c.server_state, sd ? &*sd : nullptr), c.passed_on) << c.name;

    SharedState state;
    state.serverState = c.server_state;
    if (sd) state.stateDataInfo.Store(*sd);
    const MainArmSink sink(state, std::make_shared<util::Context>(), std::make_shared<RspChan>(1));
    EXPECT_EQ(sink.GripChangePassedOn(), c.passed_on) << c.name;
  }
  arm_control::StateData no_slave_state;
  EXPECT_FALSE(GripChangePassedOn(arm_control::tele_idle, &no_slave_state));
}

TEST(MainArmSink, StatesAndGrip) {
  SharedState state;
  MainArmSink sink(state, std::make_shared<util::Context>(), std::make_shared<RspChan>(1));
  state.mainArmTaskState.Clear();
  EXPECT_EQ(sink.MainArmState()->SerializeAsString(), InitialMainArmTaskState().SerializeAsString());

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

TEST(MainArmSink, ErrorsGoToThePageUntilTheSessionEnds) {
  SharedState state;
  state.mainArmId.Set("arm-1");
  auto ctx = std::make_shared<util::Context>();
  auto page = std::make_shared<RspChan>(1);
  MainArmSink sink(state, ctx, page);
  sink.ReportError(101300013, "main arm socket disconnect");
  const auto got = page->TryRecv();
  ASSERT_TRUE(got.ok());
  ASSERT_TRUE(got->data.abnormal_message.has_value());
  EXPECT_EQ(got->data.abnormal_message->error_code(), "101300013");
  EXPECT_EQ(got->data.abnormal_message->error_massage(), "main arm socket disconnect");
  EXPECT_EQ(got->data.main_arm_id, "arm-1");

  // A full page queue holds the report only until the session ends.
  ASSERT_EQ(page->TrySend(Rsp{}), util::ChanStatus::kOk);
  std::thread cancel([&] {
    std::this_thread::sleep_for(50ms);
    ctx->Cancel();
  });
  sink.ReportError(101300014, "set grip false");
  cancel.join();
  EXPECT_EQ(page->Size(), 1u);
}

}  // namespace
}  // namespace teleop::session
