// Operator commands through the real server, with the fake driver and cloud.

#include <gmock/gmock.h>

#include "command_fixture.h"

namespace teleop::session::testing {
namespace {

using arm_control::ArmTele;
using fake_cloud::AckScript;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Clock = std::chrono::steady_clock;

AckScript Refuse(const std::string& msg) { return {AckScript::Mode::kAuto, false, msg, 0ms}; }
AckScript Silent() { return {AckScript::Mode::kNone, true, "", 0ms}; }

robot_ping::MainArmRespMsg Failure(robot_ping::MainArmClientRequestType type) {
  robot_ping::MainArmRespMsg m;
  m.set_requesttype(type);
  m.set_success(false);
  m.set_error("arm busy");
  return m;
}

// Each family's wrong state: a coded reply, nothing sent, nothing more pushed.
TEST_F(CommandTest, WrongStateTexts) {
  struct Case {
    ControlState state;
    const char* word;
    const char* code;
    const char* text;
  };
  const Case cases[] = {
      {arm_control::manual_idle, "jog_move", "101300028",
       "cmd jog_move must be in idle state, current server state is manual_idle"},
      {arm_control::manual_idle, "start", "101300028",
       "cmd start must be in tele_idle state, current server state is manual_idle"},
      {arm_control::tele_idle, "cancel_task", "101300028",
       "cmd cancel_task must be in automatic state, current server state is tele_idle"},
      {arm_control::tele_idle, "open_force_feedback", "101300028",
       "cmd open_force_feedback must be in manual state, current server state is tele_idle"},
      {arm_control::automatic, "close_force_feedback", "101300028",
       "cmd close_force_feedback must be in manual state, current server state is automatic"},
      {arm_control::manual_control, "adjust_main_arm", "101300028",
       "cmd adjust_main_arm must be in idle state, current server state is manual_control"},
      {arm_control::synchronize, "main_arm_synchronize_pose", "101300028",
       "cmd main_arm_synchronize_pose must be in idle state, current server state is synchronize"},
      {arm_control::tele_idle, "finish_adjust_main_arm", "101300028",
       "cmd finish_adjust_main_arm must be in adjusting_main_arm state, current server state is tele_idle"},
      // Tested by its transition, as auto_task below.
      {arm_control::automatic, "slave_ret_save_pose", "101300029",
       "transition from automatic to automatic error, current state automatic should in [tele_idle "
       "manual_idle]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    SetState(c.state);
    Cmd(c.word);
    const std::vector<Json> pushed = UntilProbe();
    EXPECT_THAT(Texts(pushed), ElementsAre(std::string(c.code) + " " + c.text));
    EXPECT_EQ(state_.serverState.load(), c.state);
  }
  SetState(arm_control::automatic);
  ASSERT_EQ(page_->WriteText(R"({"cmd":"auto_task","auto_task_type":"Cloth_1"})"), "");
  EXPECT_THAT(Texts(UntilProbe()),
              ElementsAre("101300029 transition from automatic to automatic error, current state automatic "
                          "should in [tele_idle manual_idle]"));
  // Neither a request nor a state switch went to the cloud.
  for (const ArmTele& m : cloud_.ArmMessages()) {
    EXPECT_TRUE(m.has_ack() || m.control_type() == arm_control::heart_beat) << m.ShortDebugString();
  }
}

// Unknown words, letter case, "heart" and auto tasks that are not handled do nothing.
TEST_F(CommandTest, WordsThatDoNothing) {
  SetState(arm_control::tele_idle);
  for (const char* msg :
       {R"({"cmd":"END"})", R"({"cmd":"Stop"})", R"({"cmd":"start "})", R"({"cmd":"heart"})", R"({"cmd":""})",
        R"({"cmd":"auto_task","auto_task_type":"Release"})", R"({"cmd":"auto_task"})"}) {
    ASSERT_EQ(page_->WriteText(msg), "");
  }
  EXPECT_THAT(UntilProbe(), IsEmpty());
  EXPECT_THAT(Switches(), IsEmpty());
  EXPECT_EQ(state_.serverState.load(), arm_control::tele_idle);
}

// ---- acknowledgement true, false and missing, for a wait of each length

enum class AckMode { kTrue, kFalse, kMissing };

struct AckCase {
  const char* name;
  AckMode mode;
};

class AckWaitTest : public CommandTest, public ::testing::WithParamInterface<AckCase> {
 protected:
  AckScript Script() const {
    switch (GetParam().mode) {
      case AckMode::kTrue:
        return {};
      case AckMode::kFalse:
        return Refuse("busy");
      case AckMode::kMissing:
        return Silent();
    }
    return {};
  }
};

// 5 s, held by the handler: a refusal is reported, silence is not, and the
// next command waits for the wait to end.
TEST_P(AckWaitTest, LowerHookWaitsFiveSeconds) {
  cloud_.SetAck(arm_control::lower_hook, Script());
  const auto start = Clock::now();
  Cmd("lower_hook");
  if (GetParam().mode == AckMode::kFalse) {
    // The dispatcher's plain reply and the command's coded one.
    EXPECT_THAT(NextErrors(2),
                ::testing::UnorderedElementsAre(" busy", "101300030 lower_hook fail, err: busy"));
  }
  EXPECT_THAT(UntilProbe(), IsEmpty());
  const auto took = Clock::now() - start;
  ASSERT_EQ(cloud_.ArmMessages(arm_control::lower_hook).size(), 1u);
  EXPECT_FALSE(cloud_.ArmMessages(arm_control::lower_hook)[0].has_req_massage());
  if (GetParam().mode == AckMode::kMissing) {
    EXPECT_GE(took, 5s);
  } else {
    EXPECT_LT(took, 3s);
  }
}

// 15 s, held by the handler: anything but a true ack is reported twice, the
// second time by the read loop as a plain reply.
TEST_P(AckWaitTest, CancelTaskWaitsFifteenSeconds) {
  cloud_.SetAck(arm_control::cancel_task, Script());
  SetState(arm_control::automatic);
  const auto start = Clock::now();
  Cmd("cancel_task");
  const AckMode mode = GetParam().mode;
  const std::vector<std::string> texts = NextErrors(mode == AckMode::kTrue    ? 0
                                                    : mode == AckMode::kFalse ? 3
                                                                              : 2,
                                                    20s);
  EXPECT_THAT(UntilProbe(), IsEmpty());
  const auto took = Clock::now() - start;
  const auto sent = cloud_.ArmMessages(arm_control::cancel_task);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].req_massage().control_state(), arm_control::automatic);
  if (mode == AckMode::kTrue) {
    EXPECT_THAT(texts, IsEmpty());
    EXPECT_THAT(Switches(), ElementsAre(arm_control::tele_idle));
    EXPECT_EQ(state_.serverState.load(), arm_control::tele_idle);
    return;
  }
  const std::string why = GetParam().mode == AckMode::kFalse ? "busy" : "ack is nil";
  const std::string e = "ErrorCode: 101300023,cancel automatic task fail, err is " + why;
  std::vector<std::string> want = {"101300023 " + e, " " + e};
  if (GetParam().mode == AckMode::kFalse) want.insert(want.begin(), " busy");  // the dispatcher's
  if (GetParam().mode == AckMode::kFalse) {
    EXPECT_THAT(texts, ::testing::UnorderedElementsAreArray(want));
  } else {
    EXPECT_THAT(texts, ElementsAre(want[0], want[1]));
    EXPECT_GE(took, 15s);
  }
  EXPECT_THAT(Switches(), IsEmpty());
  EXPECT_EQ(state_.serverState.load(), arm_control::automatic);
}

// 600 s, in a task of its own: the handler reads on at once; the wait ends
// with its answer or with the session.
TEST_P(AckWaitTest, AutoTaskWaitsInATaskOfItsOwn) {
  AckScript script = Script();
  script.delay = 300ms;
  cloud_.SetAck(arm_control::automatic_control, script);
  SetState(arm_control::manual_idle);
  ASSERT_EQ(page_->WriteText(R"({"cmd":"auto_task","auto_task_type":"Toilet_brush"})"), "");
  EXPECT_THAT(UntilProbe(), IsEmpty());  // answered before the cloud's ack
  EXPECT_EQ(state_.serverState.load(), arm_control::automatic);
  const auto sent = cloud_.ArmMessages(arm_control::automatic_control);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].req_massage().control_state(), arm_control::automatic);
  EXPECT_EQ(sent[0].req_massage().automatic_dress_change(), arm_control::Toilet_brush);

  switch (GetParam().mode) {
    case AckMode::kTrue:
      ASSERT_TRUE(cloud_.WaitUntil([&] { return Switches().size() == 2; }, 5s));
      EXPECT_THAT(Switches(), ElementsAre(arm_control::automatic, arm_control::tele_idle));
      EXPECT_TRUE(Eventually([&] { return state_.serverState.load() == arm_control::tele_idle; }, 2s));
      EXPECT_THAT(UntilProbe(), IsEmpty());
      break;
    case AckMode::kFalse: {
      const Json msg = NextCoded("101300030");
      EXPECT_EQ(Text(msg), "automatic task fail, err: busy");
      ASSERT_TRUE(cloud_.WaitUntil([&] { return Switches().size() == 2; }, 5s));
      EXPECT_EQ(Switches()[1], arm_control::tele_idle);
      break;
    }
    case AckMode::kMissing: {
      // Ending the session ends the wait: the session's tasks are all
      // joined before its lock is freed, and the wait acts no more.
      const auto start = Clock::now();
      Cmd("end");
      EXPECT_TRUE(Closed(*page_));
      ASSERT_TRUE(SessionEnded(8s));
      EXPECT_LT(Clock::now() - start, 8s);
      EXPECT_THAT(Switches(), ElementsAre(arm_control::automatic));
      EXPECT_EQ(logs_.CountPrefix("ERROR ErrorCode: 101300030, automatic task fail"), 0);
      EXPECT_EQ(logs_.CountPrefix("INFO got action res"), 0);
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Acks, AckWaitTest,
                         ::testing::Values(AckCase{"True", AckMode::kTrue}, AckCase{"False", AckMode::kFalse},
                                           AckCase{"Missing", AckMode::kMissing}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the requests' bodies on the arm stream

TEST_F(CommandTest, RequestBodies) {
  SetState(arm_control::tele_idle);
  ASSERT_EQ(page_->WriteText(R"({"cmd":"jog_move","jog_move":{"joint1":1,"joint2":-2,"joint3":3,"joint4":4,)"
                             R"("joint5":5,"joint6":6,"x":7,"y":8,"z":9,"type":-10}})"),
            "");
  Cmd("lock_slave_arm");
  Cmd("start_rotate");
  EXPECT_THAT(UntilProbe(), IsEmpty());

  const auto jog = cloud_.ArmMessages(arm_control::jog_move);
  ASSERT_EQ(jog.size(), 1u);
  const auto& j = jog[0].req_massage().jog_move();
  EXPECT_EQ(jog[0].req_massage().control_state(), arm_control::unknow_control_state);
  EXPECT_EQ(std::vector<int>({j.joint1(), j.joint2(), j.joint3(), j.joint4(), j.joint5(), j.joint6(), j.x(),
                              j.y(), j.z(), j.controltype()}),
            std::vector<int>({1, -2, 3, 4, 5, 6, 7, 8, 9, -10}));
  const auto lock = cloud_.ArmMessages(arm_control::lock_slave_arm);
  ASSERT_EQ(lock.size(), 1u);
  EXPECT_TRUE(lock[0].req_massage().lock());
  ASSERT_EQ(cloud_.ArmMessages(arm_control::start_rotate).size(), 1u);
  // Every request carries a count of its own and the session's token.
  const auto token = cloud_.LastSession().token().uuid();
  for (const ArmTele& m : {jog[0], lock[0], cloud_.ArmMessages(arm_control::start_rotate)[0]}) {
    EXPECT_EQ(m.req_header().token().uuid(), token);
  }
  EXPECT_LT(jog[0].req_header().count(), lock[0].req_header().count());
}

// A jog_move whose values are not integers ends the session; one that is goes out.
TEST_F(CommandTest, JogMoveThatIsNotAnIntegerEndsTheSession) {
  SetState(arm_control::tele_idle);
  ASSERT_EQ(page_->WriteText(R"({"cmd":"jog_move","jog_move":{"joint1":1.5}})"), "");
  EXPECT_TRUE(Closed(*page_));
  ASSERT_TRUE(SessionEnded());
  EXPECT_THAT(cloud_.ArmMessages(arm_control::jog_move), IsEmpty());
  EXPECT_EQ(logs_.CountPrefix("ERROR err is "), 1);
}

// ---- the slave arm's lock

TEST_F(CommandTest, UnlockSwitchesStateBeforeEnablePower) {
  struct Case {
    ControlState from;
    bool driver_ok;
    std::vector<ControlState> switches;
    std::vector<std::string> pushed;
  };
  const Case cases[] = {
      {arm_control::manual_idle, true, {arm_control::tele_idle}, {}},
      {arm_control::tele_idle, true, {}, {}},
      {arm_control::adjusting_main_arm, false, {}, {"101300014 unlock set grip false"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(arm_control::ControlState_Name(c.from));
    cloud_.ClearRecords();
    driver_.ClearRequests();
    SetState(c.from);
    if (!c.driver_ok)
      driver_.PushReply(robot_ping::PostEnablePower,
                        FakeReply::Message(Failure(robot_ping::PostEnablePower)));
    // The switch is answered late, so a power request sent before it would show.
    cloud_.SetAck(arm_control::switch_state, {AckScript::Mode::kAuto, true, "", 400ms});
    Cmd("unlock_slave_arm");
    if (!c.switches.empty()) {
      ASSERT_TRUE(cloud_.WaitUntil([&] { return !Switches().empty(); }, 5s));
      std::this_thread::sleep_for(200ms);
      EXPECT_THAT(DriverRequests(robot_ping::PostEnablePower), IsEmpty());
    }
    EXPECT_EQ(Texts(UntilProbe()), c.pushed);
    EXPECT_EQ(Switches(), c.switches);
    const auto power = DriverRequests(robot_ping::PostEnablePower);
    ASSERT_EQ(power.size(), 1u);
    EXPECT_TRUE(power[0].enablepower());
    const auto sent = cloud_.ArmMessages(arm_control::unlock_slave_arm);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].req_massage().ReqBody_case(), arm_control::ReqMassage::kLock);
    EXPECT_FALSE(sent[0].req_massage().lock());
    EXPECT_TRUE(state_.mainArmTaskState.Load()->gripsignal());
  }
}

TEST_F(CommandTest, LockAndUnlockRefusedByTheCloud) {
  cloud_.SetAck(arm_control::lock_slave_arm, Refuse("held"));
  cloud_.SetAck(arm_control::unlock_slave_arm, Refuse("stuck"));
  SetState(arm_control::manual_idle);
  Cmd("lock_slave_arm");
  EXPECT_EQ(Text(NextCoded("101300011")), "lock slave arm failed, message is held");
  Cmd("unlock_slave_arm");
  EXPECT_EQ(Text(NextCoded("101300012")), "unlock slave arm failed, message is stuck");
  UntilProbe();
  EXPECT_THAT(Switches(), IsEmpty());
  EXPECT_THAT(DriverRequests(robot_ping::PostEnablePower), IsEmpty());
}

// ---- the tele-control switch

TEST_F(CommandTest, StartTeleControl) {
  cloud_.SetAck(arm_control::start_tele_control, Refuse("offline"));
  Cmd("start_tele_control");
  EXPECT_EQ(Text(NextCoded("101300043")), "start tele control failed, message is offline");
  ASSERT_TRUE(driver_.WaitForRequests(1, 5s).size() >= 1);
  EXPECT_EQ(DriverRequests(robot_ping::MainArmInit).size(), 1u);  // re-initialised, no clock set
  EXPECT_THAT(DriverRequests(robot_ping::SyncTime), IsEmpty());

  cloud_.SetAck(arm_control::start_tele_control, {});
  Cmd("start_tele_control");
  UntilProbe();
  EXPECT_THAT(Switches(), ElementsAre(arm_control::tele_idle));
  EXPECT_EQ(state_.serverState.load(), arm_control::tele_idle);
}

// A page that repeats the command while the driver is still initialising
// the main arm gets no second initialisation; once it is done, a repeat
// initialises again.
TEST_F(CommandTest, StartTeleControlRepeatedStartsOneInitialisationAtATime) {
  driver_.PushReply(robot_ping::MainArmInit, FakeReply::Default().After(1s));
  for (int i = 0; i < 3; ++i) Cmd("start_tele_control");
  UntilProbe();
  EXPECT_EQ(logs_.Count("INFO main arm init still running, start_tele_control starts no other"), 2)
      << logs_.All();
  EXPECT_EQ(DriverRequests(robot_ping::MainArmInit).size(), 1u);

  // The probe's answer came after the initialisation's.
  std::this_thread::sleep_for(300ms);
  Cmd("start_tele_control");
  EXPECT_TRUE(Eventually([&] { return DriverRequests(robot_ping::MainArmInit).size() == 2; }));
}

// A switch to tele_idle that the cloud refuses ends the session.
TEST_F(CommandTest, StartTeleControlEndsTheSessionWhenTeleIdleIsRefused) {
  cloud_.SetAck(arm_control::switch_state, Refuse("not ready"));
  Cmd("start_tele_control");
  EXPECT_EQ(Text(NextCoded("101300039")),
            "init set tele idle err: transition state error, massage is not ready");
  EXPECT_TRUE(Closed(*page_));
  ASSERT_TRUE(SessionEnded());
  EXPECT_EQ(
      logs_.Count("ERROR ErrorCode: 101300039, init set tele idle err: transition state error, massage is "
                  "not ready"),
      1);
}

// A re-initialisation that fails ends the session.
TEST_F(CommandTest, StartTeleControlEndsTheSessionWhenTheMainArmFails) {
  driver_.PushReply(robot_ping::MainArmInit, FakeReply::Message(Failure(robot_ping::MainArmInit)));
  Cmd("start_tele_control");
  EXPECT_EQ(Text(NextCoded("101300037")), "init main arm false");
  Cmd("heart");  // the read loop finds the arm stream ended at the next message
  EXPECT_TRUE(Closed(*page_));
  ASSERT_TRUE(SessionEnded());
}

// "stop_tele_control" and "stop" end a running control-state loop and switch
// the force feedback off; they differ in the state they leave.
TEST_F(CommandTest, StopTeleControlAndStop) {
  struct Case {
    const char* word;
    ControlState to;
  };
  for (const Case& c :
       {Case{"stop_tele_control", arm_control::unknow_control_state}, Case{"stop", arm_control::tele_idle}}) {
    SCOPED_TRACE(c.word);
    // The slave arm where the main arm is, so "start" runs the loop.
    SetState(arm_control::tele_idle);
    ASSERT_GT(cloud_.PushState(SlaveState(arm_control::tele_idle, {0, 0, 0, 0, 0, 0})), 0);
    ASSERT_TRUE(Eventually([&] { return state_.stateDataInfo.Load() != nullptr; }, 5s));
    Cmd("start");
    UntilProbe();
    ASSERT_TRUE(Eventually([&] { return state_.manageMutex.Held(); }));
    Cmd("start");  // a second start leaves the one loop and its queue
    UntilProbe();
    SetState(arm_control::manual_idle);  // grip released: the loop stays put
    driver_.ClearRequests();
    cloud_.ClearRecords();
    Cmd(c.word);
    EXPECT_THAT(UntilProbe(), IsEmpty());
    EXPECT_EQ(state_.serverState.load(), c.to);
    EXPECT_THAT(Switches(), ElementsAre(c.to));
    ASSERT_TRUE(Eventually([&] { return !state_.manageMutex.Held(); }, 2s));
    const auto off = DriverRequests(robot_ping::OpenForceFeedback);
    ASSERT_EQ(off.size(), 1u);
    EXPECT_FALSE(off[0].openforcefeedback());
  }
  EXPECT_EQ(logs_.Count("INFO manageTeleStatesAndsendControlStreamBasedOnState endControlStreamChan ret"), 2);
  EXPECT_EQ(logs_.Count("INFO try lock ret"), 2);
}

TEST_F(CommandTest, StopTeleControlRefused) {
  cloud_.SetAck(arm_control::stop_tele_control, Refuse("no"));
  SetState(arm_control::manual_idle);
  Cmd("stop_tele_control");
  EXPECT_EQ(Text(NextCoded("101300043")), "stop tele control failed, message is no");
  UntilProbe();
  EXPECT_EQ(state_.serverState.load(), arm_control::manual_idle);
  EXPECT_THAT(DriverRequests(robot_ping::OpenForceFeedback), IsEmpty());
}

// ---- force feedback: the driver first, then the cloud

TEST_F(CommandTest, ForceFeedbackDriverFirst) {
  struct Case {
    const char* word;
    bool driver_ok;
    const char* pushed;
  };
  const Case cases[] = {
      {"open_force_feedback", true, nullptr},
      {"close_force_feedback", true, nullptr},
      {"open_force_feedback", false, "101300041 main arm open force feed back fail"},
      {"close_force_feedback", false, "101300041 main arm close force feed back fail"},
  };
  SetState(arm_control::manual_control);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + (c.driver_ok ? " ok" : " refused"));
    cloud_.ClearRecords();
    driver_.ClearRequests();
    if (!c.driver_ok) {
      driver_.PushReply(robot_ping::OpenForceFeedback,
                        FakeReply::Message(Failure(robot_ping::OpenForceFeedback)));
    }
    Cmd(c.word);
    const std::vector<std::string> texts = Texts(UntilProbe());
    const bool open = std::string(c.word) == "open_force_feedback";
    const auto driver = DriverRequests(robot_ping::OpenForceFeedback);
    ASSERT_EQ(driver.size(), 1u);
    EXPECT_EQ(driver[0].openforcefeedback(), open);
    const auto sent = cloud_.ArmMessages(arm_control::open_force_feedback);
    if (!c.driver_ok) {
      EXPECT_THAT(texts, ElementsAre(c.pushed));
      EXPECT_THAT(sent, IsEmpty());
      continue;
    }
    EXPECT_THAT(texts, IsEmpty());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].req_massage().ReqBody_case(), arm_control::ReqMassage::kOpenForceFeedback);
    EXPECT_EQ(sent[0].req_massage().open_force_feedback(), open);
  }
}

TEST_F(CommandTest, ForceFeedbackRefusedByTheCloud) {
  cloud_.SetAck(arm_control::open_force_feedback, Refuse("later"));
  SetState(arm_control::manual_idle);
  Cmd("close_force_feedback");
  EXPECT_EQ(Text(NextCoded("101300042")), "close_force_feedback false, message is later");
  Cmd("open_force_feedback");
  EXPECT_EQ(Text(NextCoded("101300041")), "open_force_feedback false, message is later");
}

// ---- the main arm's id

TEST_F(CommandTest, SearchMainArmId) {
  robot_ping::MainArmRespMsg id;
  id.set_requesttype(robot_ping::GetMainArmId);
  id.set_id("arm-2");
  driver_.PushReply(robot_ping::GetMainArmId, FakeReply::Message(id));
  Cmd("search_mainarm_id");
  const Json msg = Next();
  EXPECT_EQ(msg["data"]["main_arm_id"], "arm-2");
  EXPECT_TRUE(msg["data"]["abnormal_message"].is_null());
  EXPECT_EQ(state_.mainArmId.Get(), "arm-2");

  // The link ends with this request: no reply. The session ends with the
  // link, so the reply is only logged.
  driver_.CloseCall();
  std::this_thread::sleep_for(100ms);
  Cmd("search_mainarm_id");
  EXPECT_TRUE(logs_.WaitFor(
      "ERROR ErrorCode: 101300035, main arm request type is not GetMainArmId, resp type is UNKNOWN", 5s));
}

// A driver call that fails by its deadline or by a reply of another type
// fails the command with the reply's type; later calls get their own replies.
class ShortDriverCallTest : public CommandTest {
 protected:
  void ConfigureEngine(Engine& engine) override { engine.driverCallDeadline = 300ms; }
};

// A reply of another type fails the call at once and the session goes on; a
// reply that comes after the call was reported failed loses the link, since
// the driver may carry out what it answers late.
TEST_F(ShortDriverCallTest, SearchMainArmIdUnansweredOrAnsweredWithAnotherType) {
  robot_ping::MainArmRespMsg other;
  other.set_requesttype(robot_ping::PostJointAngle);
  other.set_success(true);
  driver_.PushReply(robot_ping::GetMainArmId, FakeReply::Message(other));
  Cmd("search_mainarm_id");
  EXPECT_EQ(Text(NextCoded("101300035", 2s)),
            "main arm request type is not GetMainArmId, resp type is PostJointAngle");
  EXPECT_THAT(UntilProbe(), IsEmpty());
  EXPECT_EQ(state_.mainArmId.Get(), "probe-1");

  robot_ping::MainArmRespMsg late;
  late.set_requesttype(robot_ping::GetMainArmId);
  late.set_id("late");
  driver_.PushReply(robot_ping::GetMainArmId, FakeReply::Message(late).After(600ms));
  Cmd("search_mainarm_id");
  EXPECT_EQ(Text(NextCoded("101300035", 2s)),
            "main arm request type is not GetMainArmId, resp type is UNKNOWN");
  EXPECT_EQ(Text(NextCoded("101300013", 2s)), "main arm socket disconnect");
  EXPECT_EQ(logs_.Count("ERROR main arm request GetMainArmId timed out after 300 ms"), 1) << logs_.All();
  EXPECT_EQ(logs_.Count("ERROR main arm request GetMainArmId got no reply within 300 ms"), 1);
  EXPECT_EQ(state_.mainArmId.Get(), "probe-1");
}

// ---- the commands that move the control state

TEST_F(CommandTest, StartRefusals) {
  SetState(arm_control::tele_idle);
  // No slave-arm state yet: the pose cannot match.
  Cmd("start");
  EXPECT_EQ(Text(NextCoded("101300031")), "pose diff too large");
  arm_control::StateData locked = SlaveState(arm_control::tele_idle, {0, 0, 0, 0, 0, 0});
  locked.mutable_slave_arm_state()->set_lock(true);
  cloud_.PushState(locked);
  ASSERT_TRUE(Eventually([&] { return state_.stateDataInfo.Load() != nullptr; }, 5s));
  Cmd("start");
  EXPECT_EQ(Text(NextCoded("101300008")), "slave arm lock");
  EXPECT_THAT(UntilProbe(), IsEmpty());
  EXPECT_FALSE(state_.manageMutex.Held());
}

TEST_F(CommandTest, AdjustAndSavePose) {
  SetState(arm_control::manual_idle);
  Cmd("adjust_main_arm");
  Cmd("finish_adjust_main_arm");
  EXPECT_THAT(UntilProbe(), IsEmpty());
  EXPECT_THAT(Switches(), ElementsAre(arm_control::adjusting_main_arm, arm_control::tele_idle));

  // The save-pose wait runs beside the handler and returns to the state before.
  cloud_.SetAck(arm_control::slave_ret_save_pose, {AckScript::Mode::kAuto, false, "blocked", 300ms});
  SetState(arm_control::manual_idle);
  Cmd("slave_ret_save_pose");
  EXPECT_THAT(UntilProbe(), IsEmpty());
  EXPECT_EQ(Text(NextCoded("101300009")), "slave return save pose error, message is blocked");
  ASSERT_TRUE(cloud_.WaitUntil([&] { return Switches().size() == 4; }, 5s));
  EXPECT_THAT(Switches(), ElementsAre(arm_control::adjusting_main_arm, arm_control::tele_idle,
                                      arm_control::automatic, arm_control::manual_idle));
  const auto sent = cloud_.ArmMessages(arm_control::slave_ret_save_pose);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].req_massage().control_state(), arm_control::automatic);
}

TEST_F(CommandTest, SynchronizePose) {
  SetState(arm_control::tele_idle);
  Cmd("main_arm_synchronize_pose");  // the fake driver's states have no enable power
  EXPECT_EQ(Abnormal(NextCoded("")), " please release the grip");
  robot_ping::MainArmStates powered;
  powered.set_gripsignal(true);
  powered.set_enablepower(true);
  driver_.SetStates(powered);
  ASSERT_TRUE(Eventually([&] { return state_.mainArmTaskState.Load()->enablepower(); }, 5s));
  Cmd("main_arm_synchronize_pose");
  EXPECT_EQ(Abnormal(NextCoded("")), " no slave arm pose data");

  cloud_.PushState(SlaveState(arm_control::tele_idle, {0.5, 0.25}));
  ASSERT_TRUE(Eventually([&] { return state_.stateDataInfo.Load() != nullptr; }, 5s));
  driver_.PushReply(robot_ping::PostJointAngle, FakeReply::Message(Failure(robot_ping::PostJointAngle)));
  Cmd("main_arm_synchronize_pose");
  EXPECT_EQ(Text(NextCoded("101300010")), "ErrorCode: 101300010,main arm request failed, err is arm busy");
  UntilProbe();
  EXPECT_THAT(Switches(), ElementsAre(arm_control::synchronize, arm_control::tele_idle));
  const auto angles = DriverRequests(robot_ping::PostJointAngle);
  ASSERT_EQ(angles.size(), 1u);
  EXPECT_THAT(angles[0].angle().angle(), ElementsAre(0.5, 0.25));
}

}  // namespace
}  // namespace teleop::session::testing
