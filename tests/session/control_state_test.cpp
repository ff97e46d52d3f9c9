/*
 * Checks how the session moves the arm's control state through the cloud and how acknowledgements
 * are matched to requests. The fixture opens an arm stream against a fake cloud and runs the
 * stream receiver and the ack dispatcher as session tasks, so an acknowledgement the cloud sends
 * is handed back to the waiter holding its count. Further tests cover the pose check between
 * main-arm angles and slave joint positions, and the control-state loop that sends poses and
 * enters or leaves manual control. The last tests cover the state-list text and the RTT window.
 */
#include <gmock/gmock.h>

#include "session/ack_table.h"
#include "session/control_state.h"
#include "session/session_tasks.h"
#include "tele_fixture.h"

namespace teleop::session::testing {
namespace {

using arm_control::ControlState;

// A session whose arm stream is open against the fake cloud, with its
// receiver and acknowledgement dispatcher running; no page, no driver.
class ControlStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logs_.Clear();
    log::GetLogger().SetLevel(log::Level::kDebug);
    // The fake cloud is configured before the client is built, so creating the arm control client
    // must return an empty error string.
    cloud_.ConfigureClients();
    cloud::ResetClientsForTest();
    cloud::Clients clients;
    ASSERT_EQ(cloud::InitArmControlStreamServerClient(conf::Get().EnvsConfig.TunnelOutter.Addr, &clients),
              "");
    conf::RunConfig config;
    // A small check interval, so the loop tests below see the control-state loop react within
    // their waits.
    config.Server.CheckStateInterval = 10;
    engine_ = std::make_unique<Engine>(Engine{state_, config, clients});
    s_ = std::make_unique<Session>(*engine_);
    utils::UUID token;
    token.set_uuid(std::string(16, '\x07'));
    // Every request header takes its token from shared state; the Transitions test checks that
    // switch_state requests carry these 16 bytes.
    state_.sessionToken.Store(token);
    auto ctx = std::make_unique<grpc::ClientContext>();
    auto call = clients.armControlClient->ArmTeleStream(ctx.get());
    s_->armTeleStream = std::make_shared<ArmStream>(s_->armDone, std::move(ctx), std::move(call));
    // Without the receiver and the dispatcher no acknowledgement reaches a waiter, so every
    // transition would run into the wait that counts silence as acceptance.
    s_->tasks.Go("arm receiver", [s = s_.get()] { ArmStreamReceiver(*s); });
    s_->tasks.Go("ack dispatcher", [s = s_.get()] { AckDispatcher(*s); });
  }
  void TearDown() override {
    // Cancelling first makes the running tasks return, so JoinAll can finish before the stream is
    // closed.
    s_->ctx->Cancel();
    s_->tasks.JoinAll();
    s_->armTeleStream->Close();
  }

  // Returns an empty string on success, or the error text that
  // transitionLocalStateAndServerStateAfterCheckPreStateAtomic produced.
  std::string Transition(ControlState to, const std::vector<ControlState>& allowed) {
    return transitionLocalStateAndServerStateAfterCheckPreStateAtomic(*s_, to, allowed);
  }
  // Six angles base, base+1, and so on; Angles(0.5) gives 0.5 up to 5.5, which the loop test
  // expects as the pose positions.
  static robot_ping::MainArmStates Angles(double base) {
    robot_ping::MainArmStates m;
    for (int i = 0; i < 6; ++i) m.mutable_angle()->add_angle(base + i);
    return m;
  }
  // The slave-side counterpart of Angles, so Positions(b) agrees with Angles(b) joint for joint.
  static arm_control::StateData Positions(double base) {
    arm_control::StateData sd;
    for (int i = 0; i < 6; ++i) sd.mutable_joint_state()->add_position(base + i);
    return sd;
  }

  mainarm::LogRecorder& logs_ = mainarm::LogRecorder::Install();
  fake_cloud::FakeCloud cloud_;
  SharedState state_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<Session> s_;
};

// Only getCountAndInc advances the request count, and ResetAckChans leaves it alone, so a count is
// not handed out twice after a reset.
TEST_F(ControlStateTest, CounterStartsAtZeroAndIsNeverReset) {
  SharedState fresh;
  EXPECT_EQ(getCountAndInc(fresh), 0);
  EXPECT_EQ(getCountAndInc(fresh), 1);
  ResetAckChans(fresh);
  EXPECT_EQ(getCountAndInc(fresh), 2);
}

// Each case moves to tele_idle. An empty allowed list accepts any starting state. A start outside
// the list sends nothing and names the allowed states in brackets. A refusal sends the request but
// keeps the old state.
TEST_F(ControlStateTest, Transitions) {
  struct Case {
    const char* name;
    ControlState from;
    std::vector<ControlState> allowed;
    bool refuse;  // the cloud answers result false, "busy"
    std::string err;
    ControlState after;
    size_t sent;
  };
  const std::vector<Case> cases = {
      {"any state allowed", arm_control::automatic, {}, false, "", arm_control::tele_idle, 1},
      {"allowed",
       arm_control::manual_idle,
       {arm_control::tele_idle, arm_control::manual_idle},
       false,
       "",
       arm_control::tele_idle,
       1},
      {"not allowed",
       arm_control::automatic,
       {arm_control::tele_idle, arm_control::manual_idle},
       false,
       "transition from automatic to tele_idle error, current state automatic should in [tele_idle "
       "manual_idle]",
       arm_control::automatic,
       0},
      {"refused",
       arm_control::manual_idle,
       {},
       true,
       "transition state error, massage is busy",
       arm_control::manual_idle,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Records are cleared so that the sent count covers this case only.
    cloud_.ClearRecords();
    fake_cloud::AckScript ack;
    ack.result = !c.refuse;
    ack.error_msg = c.refuse ? "busy" : "";
    cloud_.SetAck(arm_control::switch_state, ack);
    state_.serverState.store(c.from);
    EXPECT_EQ(Transition(arm_control::tele_idle, c.allowed), c.err);
    EXPECT_EQ(state_.serverState.load(), c.after);
    const auto sent = cloud_.ArmMessages(arm_control::switch_state);
    ASSERT_EQ(sent.size(), c.sent);
    if (c.sent == 1) {
      EXPECT_EQ(sent[0].req_massage().control_state(), arm_control::tele_idle);
      EXPECT_EQ(sent[0].req_header().token().uuid(), std::string(16, '\x07'));
      // A state switch carries no joint payload.
      EXPECT_FALSE(sent[0].req_massage().has_movj_canfd());
    }
  }
  // Across all four cases, only the not-allowed case logs this error and only the refusal logs the
  // false ack.
  EXPECT_EQ(logs_.CountPrefix("ERROR transition from automatic to tele_idle error"), 1) << logs_.All();
  EXPECT_EQ(logs_.Count("INFO transition ack false"), 1);
}

// With no acknowledgement, the transition returns without error after at least 5 s and the new
// state is kept.
TEST_F(ControlStateTest, UnansweredTransitionCountsAsAcceptedAfterFiveSeconds) {
  fake_cloud::AckScript none;
  none.mode = fake_cloud::AckScript::Mode::kNone;
  cloud_.SetAck(arm_control::switch_state, none);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Transition(arm_control::manual_idle, {}), "");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(state_.serverState.load(), arm_control::manual_idle);
}

TEST_F(ControlStateTest, AckTableKeepsOnlyWhatAWaiterAwaits) {
  // A request's hand-over is made before it is sent, so an acknowledgement
  // that comes before its waiter is still received.
  getAckChan(state_, 900);
  // The channel for 900 was made before this ack arrives, so the ack waits there until
  // getAckFromChan collects it.
  arm_control::Ack early;
  early.set_count(900);
  early.set_result(true);
  sendAckToChan(state_, &early);
  auto got = getAckFromChan(state_, *s_->ctx, 900, 1);
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->result());

  // One after its waiter gave up, and a faulty cloud's acknowledgements of
  // counts no request carried, are dropped without waiting.
  EXPECT_FALSE(getAckFromChan(state_, *s_->ctx, 901, 0).has_value());
  arm_control::Ack late;
  late.set_count(901);
  sendAckToChan(state_, &late);
  constexpr int kStray = 200;
  // Pushes only reach the receiver once the service's arm stream is open on the cloud side.
  ASSERT_TRUE(cloud_.WaitUntil([&] { return cloud_.ArmStreams().open() == 1; }, 5s));
  for (int i = 0; i < kStray; ++i) {
    arm_control::ArmTele msg;
    msg.mutable_req_header()->mutable_token()->set_uuid(std::string(16, '\x07'));
    // Alternating control types shows that strays are dropped whatever request type they claim.
    msg.set_control_type(i % 2 == 0 ? arm_control::switch_state : arm_control::lower_hook);
    msg.mutable_ack()->set_count(5000 + i);
    msg.mutable_ack()->set_result(true);
    ASSERT_TRUE(cloud_.Push(msg));
  }
  // One warning for each stray plus one for the late 901.
  ASSERT_TRUE(Eventually([&] { return logs_.CountPrefix("WARN ack of count") == kStray + 1; }))
      << logs_.All();
  // ackChans is read under ackMutex, the lock the dispatcher and waiters take.
  std::lock_guard<std::mutex> lock(state_.ackMutex);
  EXPECT_TRUE(state_.ackChans.empty());
}

// The pose agrees only when both states exist, there are six angles and joint positions, and every
// pair differs by less than 0.1: -0.09 passes, 0.1 fails.
TEST_F(ControlStateTest, CheckPose) {
  struct Case {
    const char* name;
    std::optional<robot_ping::MainArmStates> main;
    std::optional<arm_control::StateData> slave;
    bool want;
  };
  robot_ping::MainArmStates off = Angles(0);
  off.mutable_angle()->set_angle(0, 0.1);  // exactly 0.1 away fails
  robot_ping::MainArmStates near = Angles(0);
  near.mutable_angle()->set_angle(0, -0.09);
  robot_ping::MainArmStates five;
  for (int i = 0; i < 5; ++i) five.mutable_angle()->add_angle(i);
  const std::vector<Case> cases = {
      {"no slave state", Angles(0), std::nullopt, false},
      {"equal", Angles(0), Positions(0), true},
      {"within 0.1", near, Positions(0), true},
      {"0.1 away", off, Positions(0), false},
      {"five angles", five, Positions(0), false},
      {"no joint state", Angles(0), arm_control::StateData(), false},
      {"no angles", robot_ping::MainArmStates(), Positions(0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.main) state_.mainArmTaskState.Store(*c.main);
    // Clearing the absent slave state keeps the previous case's state from leaking into this one.
    c.slave ? state_.stateDataInfo.Store(*c.slave) : state_.stateDataInfo.Clear();
    EXPECT_EQ(checkPose(state_), c.want);
  }
}

// In manual_control with gripSignal false, the loop sends one pose_data each time it finds
// poseSent false, then sets poseSent true.
TEST_F(ControlStateTest, LoopSendsOnePosePerMainArmStateWhileTheGripIsHeld) {
  state_.serverState.store(arm_control::manual_control);
  state_.gripSignal.store(false);
  state_.poseSent.store(false);
  state_.mainArmTaskState.Store(Angles(0.5));
  auto stop = std::make_shared<StopChan>(kEndControlStreamCapacity);
  std::thread loop([&] { manageTeleStatesAndsendControlStreamBasedOnState(*s_, stop); });
  ASSERT_TRUE(cloud_.WaitForArmMessages(arm_control::pose_data, 1, 2s));
  // The wait makes sure no second pose follows while poseSent stays true.
  std::this_thread::sleep_for(100ms);
  auto poses = cloud_.ArmMessages(arm_control::pose_data);
  ASSERT_EQ(poses.size(), 1u);
  EXPECT_EQ(poses[0].req_massage().control_state(), arm_control::manual_control);
  EXPECT_THAT(poses[0].req_massage().movj_canfd().position(),
              ::testing::ElementsAre(0.5, 1.5, 2.5, 3.5, 4.5, 5.5));
  EXPECT_TRUE(state_.poseSent.load());

  // A new main-arm state clears poseSent: one more pose.
  state_.poseSent.store(false);
  ASSERT_TRUE(cloud_.WaitForArmMessages(arm_control::pose_data, 2, 2s));

  // A second loop finds the first running.
  manageTeleStatesAndsendControlStreamBasedOnState(*s_, stop);
  EXPECT_EQ(logs_.Count("INFO try lock ret"), 1);

  // The grip released: back to manual_idle.
  state_.gripSignal.store(true);
  ASSERT_TRUE(Eventually([&] { return state_.serverState.load() == arm_control::manual_idle; }));
  // A stop signal ends the loop through its stop-channel branch, which logs and releases
  // manageMutex.
  ASSERT_EQ(stop->TrySend(StopSignal{}), util::ChanStatus::kOk);
  loop.join();
  EXPECT_EQ(logs_.Count("INFO manageTeleStatesAndsendControlStreamBasedOnState endControlStreamChan ret"), 1);
  EXPECT_EQ(logs_.Count("INFO manageTeleStatesAndsendControlStreamBasedOnState exit"), 1);
  EXPECT_FALSE(state_.manageMutex.Held());
}

// Positions(1) is a full 1 away from Angles(0), so each check logs the error and sends no
// switch_state; once the poses agree, the loop moves to manual_control.
TEST_F(ControlStateTest, LoopEntersManualControlOnlyWhenThePosesAgree) {
  state_.serverState.store(arm_control::tele_idle);
  state_.gripSignal.store(false);
  state_.mainArmTaskState.Store(Angles(0));
  state_.stateDataInfo.Store(Positions(1));
  auto stop = std::make_shared<StopChan>(kEndControlStreamCapacity);
  std::thread loop([&] { manageTeleStatesAndsendControlStreamBasedOnState(*s_, stop); });
  ASSERT_TRUE(
      Eventually([&] { return logs_.Count("ERROR pose diff too large, fail to manual control") >= 3; }));
  EXPECT_EQ(cloud_.ArmMessages(arm_control::switch_state).size(), 0u);
  state_.stateDataInfo.Store(Positions(0));
  ASSERT_TRUE(Eventually([&] { return state_.serverState.load() == arm_control::manual_control; }));
  // Cancelling the session context is the loop's other way out, logged on its own path.
  s_->ctx->Cancel();
  loop.join();
  EXPECT_EQ(logs_.Count("INFO manageTeleStatesAndsendControlStreamBasedOnState ctx done ret"), 1);
}

TEST(StateListText, NamesInBrackets) {
  EXPECT_EQ(StateListText({arm_control::tele_idle, arm_control::manual_idle}), "[tele_idle manual_idle]");
  EXPECT_EQ(StateListText({}), "[]");
}

// Averages over the entries added so far, at most ten, with integer division: 600/3 = 200, then
// 600/10 = 60, then (1500-100+... )/10 = 1500/10 = 150 after 1000 replaces the oldest.
TEST(RttWindow, KeepsTheLastTenAndAveragesTruncated) {
  util::RttWindow w;
  for (int64_t v : {100, 200, 300}) w.AddRtt(v);
  EXPECT_EQ(w.GetAverRtt(), 200);
  for (int i = 0; i < 7; ++i) w.AddRtt(0);
  EXPECT_EQ(w.GetAverRtt(), 60);
  w.AddRtt(1000);  // replaces the first, 100
  EXPECT_EQ(w.Window[0], 1000);
  EXPECT_EQ(w.GetAverRtt(), 150);
  util::RttWindow neg;
  neg.AddRtt(-3);
  neg.AddRtt(0);
  EXPECT_EQ(neg.GetAverRtt(), -1);  // toward zero
}

}  // namespace
}  // namespace teleop::session::testing
