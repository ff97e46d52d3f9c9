#include "mainarm/link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_driver/fake_driver.h"
#include "log/log.h"
#include "mainarm/frame.h"
#include "mainarm/log_recorder.h"

namespace teleop::mainarm {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using robot_ping::MainArmRequestMsg;
using robot_ping::MainArmRespMsg;
using teleop::testing::FakeDriver;
using teleop::testing::FakeReply;

MainArmRequestMsg Request(robot_ping::MainArmClientRequestType type) {
  MainArmRequestMsg r;
  r.set_requesttype(type);
  return r;
}

robot_ping::MainArmStates States(bool grip, bool power, int64_t ts = 0) {
  robot_ping::MainArmStates s;
  for (int i = 0; i < 6; ++i) s.mutable_angle()->add_angle(0.1 * i);
  s.set_gripsignal(grip);
  s.set_enablepower(power);
  s.set_timestamp(ts);
  return s;
}

// One session's link against the fake driver: both sockets, both loops.
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logs_.Clear();
    errTimes_ = 1000;
    auto& s = state_;
    s.serverState = arm_control::unknow_control_state;
    s.gripSignal = true;
    s.poseSent = true;
    s.stateDataInfo.Clear();
    s.mainArmTaskState.Store(session::InitialMainArmTaskState());
    s.mainArmId.Set("");
  }

  void TearDown() override {
    ctx_->Cancel();
    Join();
    if (stream_) stream_->Close();
    if (call_) call_->Close();
  }

  // Connects as the session set-up does (state stream first) and starts the
  // loops; `before_loops` runs once the driver has both connections.
  void Start(bool with_state_loop = true, const std::function<void()>& before_loops = {}) {
    std::string err;
    stream_ = DialMainArmDriver(driver_.StreamAddress(), &err);
    ASSERT_NE(stream_, nullptr) << err;
    call_ = DialMainArmDriver(driver_.CallAddress(), &err);
    ASSERT_NE(call_, nullptr) << err;
    if (before_loops) {
      ASSERT_TRUE(driver_.WaitConnected(2s));
      before_loops();
    }
    call_loop_ = std::thread(connectMainArmDriverForCall, std::ref(state_), ctx_, call_,
                             chans_.mainArmReqChan, chans_.mainArmRespChans, chans_.wsRspChan);
    if (with_state_loop) {
      state_loop_ = std::thread(
          connectMainArmDriverForStream, std::ref(state_), errTimes_, ctx_, stream_, chans_.mainArmReqChan,
          session::RespChanOf(chans_.mainArmRespChans, robot_ping::PostEnablePower), chans_.wsRspChan);
    }
  }

  // Ends the current session and waits until the driver saw it go, so the
  // next Start() gets fresh connections.
  void NewSession() {
    TearDown();
    ASSERT_TRUE(driver_.WaitDisconnected(2s));
    SetUp();
    ctx_ = std::make_shared<util::Context>();
    chans_ = session::SessionChans::Make();
    driver_.ClearRequests();
  }

  void Join() {
    if (call_loop_.joinable()) call_loop_.join();
    if (state_loop_.joinable()) state_loop_.join();
  }

  session::MainArmRespChan& Chan(robot_ping::MainArmClientRequestType type) {
    return *session::RespChanOf(chans_.mainArmRespChans, type);
  }

  std::optional<MainArmRespMsg> Call(MainArmRequestMsg req) {
    auto chan = session::RespChanOf(chans_.mainArmRespChans, req.requesttype());
    return RequestMainArm(*ctx_, *chans_.mainArmReqChan, chan.get(), std::move(req));
  }

  // The abnormal message of the next page message, "" when none comes.
  std::string NextError(std::chrono::milliseconds timeout = 2s) {
    auto rsp = chans_.wsRspChan->RecvFor(timeout);
    if (!rsp || !rsp->data.abnormal_message) return "";
    return rsp->data.abnormal_message->error_code() + " " + rsp->data.abnormal_message->error_massage();
  }

  void ExpectSessionEnds(std::chrono::milliseconds within) {
    EXPECT_TRUE(ctx_->WaitFor(within)) << logs_.All();
    Join();
  }

  LogRecorder& logs_ = LogRecorder::Install();
  FakeDriver driver_;
  session::SharedState state_;
  int64_t errTimes_ = 1000;
  std::shared_ptr<util::Context> ctx_ = std::make_shared<util::Context>();
  session::SessionChans chans_ = session::SessionChans::Make();
  std::shared_ptr<Conn> stream_, call_;
  std::thread call_loop_, state_loop_;
};

TEST_F(LinkTest, RequestsGoOutOneAtATimeWithTheirBytesAndRepliesReachTheirRequesters) {
  Start();
  driver_.PushReply(robot_ping::MainArmInit, FakeReply::Default().After(300ms));

  std::optional<MainArmRespMsg> init;
  std::thread first([&] { init = Call(Request(robot_ping::MainArmInit)); });
  ASSERT_EQ(driver_.WaitForRequests(1, 2s).size(), 1u);
  std::string id;
  std::thread second(
      [&] { id = getMainArmId(*ctx_, *chans_.mainArmReqChan, Chan(robot_ping::GetMainArmId)); });
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(driver_.Requests().size(), 1u) << "the next request went out before the reply";
  first.join();
  second.join();
  ASSERT_TRUE(init.has_value());
  EXPECT_TRUE(init->success());
  EXPECT_EQ(id, "arm-1");

  EXPECT_TRUE(
      openMainArmForceFeedBack(*ctx_, false, *chans_.mainArmReqChan, Chan(robot_ping::OpenForceFeedback)));
  MainArmRequestMsg sync = Request(robot_ping::SyncTime);
  sync.set_timestamp(1700000000);
  EXPECT_TRUE(Call(sync).has_value());
  MainArmRequestMsg feedback = Request(robot_ping::ForceFeedback);
  feedback.mutable_forcefeedback()->mutable_force()->set_x(1.5);
  EXPECT_FALSE(Call(feedback).has_value());  // handed over, no reply awaited
  MainArmRequestMsg power = Request(robot_ping::PostEnablePower);
  power.set_enablepower(false);
  EXPECT_TRUE(Call(power)->success());

  MainArmRequestMsg off = Request(robot_ping::OpenForceFeedback);
  off.set_openforcefeedback(false);
  const std::vector<MainArmRequestMsg> want = {
      Request(robot_ping::MainArmInit), Request(robot_ping::GetMainArmId), off, sync, feedback, power};
  const auto got = driver_.WaitForRequests(want.size(), 2s);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    std::string err;
    EXPECT_EQ(got[i].raw, EncodeMainArmRequest(want[i], &err)) << i;
  }
  EXPECT_EQ(got[0].raw, std::string("\0\0\0\x02\x08\x04", 6));
  EXPECT_EQ(got[2].raw, std::string("\0\0\0\x04\x08\x06\x28\x00", 8));
  EXPECT_EQ(logs_.Count("INFO send get mainarm id, RequestType: GetMainArmId, GetMainArmId\n"), 1)
      << logs_.All();
  EXPECT_EQ(logs_.Count("INFO init main arm id is arm-1"), 1);
  EXPECT_FALSE(ctx_->Done());
}

TEST_F(LinkTest, RepliesReachTheRequesterInFlightAndStrayRepliesAreDropped) {
  Start();
  MainArmRespMsg stray;
  stray.set_requesttype(robot_ping::ForceFeedback);
  stray.set_success(true);
  // One stray reply arrives while nothing is pending, one right after the
  // force-feedback request, both before the reply that is awaited.
  driver_.SetReply(robot_ping::ForceFeedback, FakeReply::Message(stray));
  ASSERT_TRUE(driver_.WaitConnected(2s));
  ASSERT_TRUE(driver_.SendCallBytes(FakeDriver::Frame(stray)));
  EXPECT_FALSE(Call(Request(robot_ping::ForceFeedback)).has_value());
  EXPECT_EQ(getMainArmId(*ctx_, *chans_.mainArmReqChan, Chan(robot_ping::GetMainArmId)), "arm-1");

  // A reply of another type than the one in flight has no requester: it is
  // logged and dropped, and the loop takes the next request.
  MainArmRespMsg other;
  other.set_requesttype(robot_ping::GetMainArmId);
  other.set_id("from-sync");
  driver_.PushReply(robot_ping::SyncTime, FakeReply::Message(other));
  auto sync_ctx = util::Context::WithParent(ctx_);
  std::thread requester([&] {
    auto chan = session::RespChanOf(chans_.mainArmRespChans, robot_ping::SyncTime);
    EXPECT_FALSE(
        RequestMainArm(*sync_ctx, *chans_.mainArmReqChan, chan.get(), Request(robot_ping::SyncTime)));
  });
  ASSERT_TRUE(
      logs_.WaitFor("ERROR main arm reply of type GetMainArmId while SyncTime is in flight, dropped", 2s))
      << logs_.All();
  sync_ctx->Cancel();
  requester.join();
  EXPECT_EQ(getMainArmId(*ctx_, *chans_.mainArmReqChan, Chan(robot_ping::GetMainArmId)), "arm-1");

  // A reply of length 0 is of type UNKNOWN and reaches nobody; the link goes on.
  driver_.PushReply(robot_ping::MainArmInit, FakeReply::Raw(std::string(4, '\0')));
  auto init_ctx = util::Context::WithParent(ctx_);
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    init_ctx->Cancel();
  });
  EXPECT_FALSE(RequestMainArm(*init_ctx, *chans_.mainArmReqChan, &Chan(robot_ping::MainArmInit),
                              Request(robot_ping::MainArmInit)));
  canceller.join();
  EXPECT_TRUE(Call(Request(robot_ping::MainArmInit))->success());
  EXPECT_FALSE(ctx_->Done());
}

TEST_F(LinkTest, RepliesInPiecesAreCompleted) {
  Start();
  MainArmRespMsg big = FakeDriver::DefaultReply(robot_ping::GetMainArmId);
  big.set_id(std::string(6000, 'a'));
  driver_.PushReply(robot_ping::GetMainArmId, FakeReply::Default().InPieces(3, 15ms));
  driver_.PushReply(robot_ping::GetMainArmId, FakeReply::Message(big).InPieces(4000, 20ms));
  EXPECT_EQ(getMainArmId(*ctx_, *chans_.mainArmReqChan, Chan(robot_ping::GetMainArmId)), "arm-1");
  EXPECT_EQ(getMainArmId(*ctx_, *chans_.mainArmReqChan, Chan(robot_ping::GetMainArmId)), big.id());
  EXPECT_EQ(getMainArmId(*ctx_, *chans_.mainArmReqChan, Chan(robot_ping::GetMainArmId)), "arm-1");
}

TEST_F(LinkTest, CallSocketEndsTheSessionOnItsNextRead) {
  struct Case {
    std::string name;
    std::optional<std::string> reply;  // raw reply bytes before the driver hangs up; none: hang up at once
  };
  const std::vector<Case> cases = {
      {"closed while idle", std::nullopt},
      {"part of the length", std::string(2, '\0')},
      {"part of the body", FakeDriver::LengthPrefix(9) + "\x08\x01"},
      {"negative length", FakeDriver::LengthPrefix(-5)},
      {"length over 1 MiB", FakeDriver::LengthPrefix(kMaxFrameLength + 1) + "xyz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewSession();
    Start(false);
    ASSERT_TRUE(driver_.WaitConnected(2s));
    std::thread hangup;
    if (!c.reply) {
      driver_.CloseCall();
      std::this_thread::sleep_for(50ms);
      EXPECT_FALSE(ctx_->Done()) << "nothing happens before the next request";
    } else {
      driver_.PushReply(robot_ping::GetMainArmId, FakeReply::Raw(*c.reply));
      hangup = std::thread([&] {
        driver_.WaitForRequests(1, 2s);
        std::this_thread::sleep_for(30ms);
        driver_.CloseCall();
      });
    }
    EXPECT_EQ(getMainArmId(*ctx_, *chans_.mainArmReqChan, Chan(robot_ping::GetMainArmId)), "");
    if (hangup.joinable()) hangup.join();
    ExpectSessionEnds(2s);
    EXPECT_EQ(NextError(), "101300013 main arm socket disconnect");
    EXPECT_EQ(logs_.Count("ERROR ErrorCode: 101300013,main arm socket connect error"), 1) << logs_.All();
    EXPECT_EQ(logs_.Count("INFO connectMainArmDriverForCall cancel"), 1);
    for (const auto& [type, chan] : chans_.mainArmRespChans) EXPECT_TRUE(chan->Closed());
  }
}

TEST_F(LinkTest, RequestsFailAtOnceAfterTheCallLoopFinished) {
  Start(false);
  ASSERT_TRUE(driver_.WaitConnected(2s));
  driver_.CloseCall();
  EXPECT_EQ(getMainArmId(*ctx_, *chans_.mainArmReqChan, Chan(robot_ping::GetMainArmId)), "");
  ExpectSessionEnds(2s);

  const auto start = Clock::now();
  EXPECT_EQ(getMainArmId(*ctx_, *chans_.mainArmReqChan, Chan(robot_ping::GetMainArmId)), "");
  EXPECT_FALSE(
      openMainArmForceFeedBack(*ctx_, true, *chans_.mainArmReqChan, Chan(robot_ping::OpenForceFeedback)));
  EXPECT_LT(Clock::now() - start, 50ms);
}

TEST_F(LinkTest, CancellationEndsBothLoopsEvenDuringAReplyWait) {
  Start();
  driver_.SetReply(robot_ping::MainArmInit, FakeReply::None());
  std::thread requester([&] { EXPECT_FALSE(Call(Request(robot_ping::MainArmInit)).has_value()); });
  driver_.WaitForRequests(1, 2s);
  std::this_thread::sleep_for(30ms);
  const auto start = Clock::now();
  ctx_->Cancel();
  requester.join();
  Join();
  EXPECT_LT(Clock::now() - start, 500ms);
  EXPECT_EQ(logs_.Count("INFO connectMainArmDriverForCall ctx done return"), 1) << logs_.All();
  EXPECT_EQ(logs_.Count("INFO connectMainArmDriverForStream ctx done return"), 1);
  EXPECT_EQ(logs_.Count("INFO connectMainArmDriverForStream cancel"), 1);
  EXPECT_EQ(logs_.CountPrefix("ERROR"), 0) << logs_.All();
}

// The session's clean-up closes the sockets before it cancels: to a loop
// that waits on one, that is the end of the stream, as if the driver had hung up.
TEST_F(LinkTest, OurCloseOfASocketIsTheEndOfTheStream) {
  for (const bool call_socket : {true, false}) {
    SCOPED_TRACE(call_socket ? "call socket" : "state socket");
    NewSession();
    Start();
    ASSERT_TRUE(logs_.WaitFor("INFO recv states", 2s));
    std::thread requester;
    if (call_socket) {
      driver_.SetReply(robot_ping::MainArmInit, FakeReply::None());
      requester = std::thread([&] { EXPECT_FALSE(Call(Request(robot_ping::MainArmInit)).has_value()); });
      driver_.WaitForRequests(1, 2s);
      std::this_thread::sleep_for(30ms);
      call_->Close();
      requester.join();
    } else {
      stream_->Close();
    }
    ExpectSessionEnds(2s);
    const std::string loop = call_socket ? "response msg" : "states";
    const std::string code = call_socket ? "ErrorCode: 101300013,main arm" : "ErrorCode: 101300013, main arm";
    EXPECT_EQ(logs_.Count("ERROR decode main arm " + loop + " error: EOF\n"), 1) << logs_.All();
    EXPECT_EQ(logs_.Count("ERROR " + code + " socket connect error"), 1);
    EXPECT_EQ(NextError(), "101300013 main arm socket disconnect");
  }
}

TEST_F(LinkTest, SilentStateStreamEndsTheSessionWhateverErrTimesSays) {
  errTimes_ = 1000000;
  Start();
  ASSERT_TRUE(logs_.WaitFor("INFO recv states", 2s));
  driver_.PauseStates(true);
  const auto paused = Clock::now();
  ExpectSessionEnds(2s);
  EXPECT_LT(Clock::now() - paused, 500ms);
  EXPECT_EQ(NextError(), "101300013 main arm socket disconnect");
  EXPECT_EQ(logs_.Count("ERROR decode main arm states error: EOF\n"), 1) << logs_.All();
  EXPECT_EQ(logs_.Count("ERROR ErrorCode: 101300013, main arm socket connect error"), 1);
  EXPECT_EQ(logs_.Count("INFO connectMainArmDriverForStream cancel"), 1);
  EXPECT_EQ(logs_.Count("INFO connectMainArmDriverForStream ctx done return"), 0);
  EXPECT_EQ(logs_.CountPrefix("INFO recv states "), 1) << "at most one entry per 10 s";
  EXPECT_EQ(logs_.Count("INFO connectMainArmDriverForCall ctx done return"), 1);  // the call loop follows
}

TEST_F(LinkTest, BrokenStateStreamLengthEndsTheSession) {
  Start();
  ASSERT_TRUE(driver_.WaitConnected(2s));
  ASSERT_TRUE(driver_.SendStateBytes(FakeDriver::LengthPrefix(-1)));
  ExpectSessionEnds(2s);
  EXPECT_EQ(NextError(), "101300013 main arm socket disconnect");
  EXPECT_EQ(logs_.Count("ERROR ErrorCode: 101300013, main arm socket connect error"), 1) << logs_.All();
}

TEST_F(LinkTest, UndecodableStatesAreCountedAndNeverApplied) {
  errTimes_ = 3;
  driver_.SetStates(States(true, true));
  Start();
  ASSERT_TRUE(logs_.WaitFor("INFO recv states", 2s));
  std::atomic<bool> stop{false}, power_lost{false};
  std::thread probe([&] {
    while (!stop) {
      if (!state_.mainArmTaskState.Load()->enablepower()) power_lost = true;
      std::this_thread::sleep_for(1ms);
    }
  });
  while (!state_.mainArmTaskState.Load()->enablepower()) std::this_thread::sleep_for(1ms);
  power_lost = false;
  const std::string bad = FakeDriver::LengthPrefix(4) + std::string("\x28\x00\x0a\xff", 4);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(driver_.SendStateBytes(bad));
    std::this_thread::sleep_for(60ms);
  }
  EXPECT_FALSE(ctx_->Done());
  ASSERT_TRUE(driver_.SendStateBytes(bad));
  ExpectSessionEnds(2s);
  stop = true;
  probe.join();
  EXPECT_FALSE(power_lost) << "a state that failed to decode was applied";
  EXPECT_EQ(logs_.Count("ERROR decode main arm states error: proto: cannot parse invalid wire-format data\n"),
            3)
      << logs_.All();
  EXPECT_EQ(logs_.Count("ERROR ErrorCode: 101300013, main arm socket connect error, errTimes is 3"), 1);
  EXPECT_EQ(NextError(), "101300013 main arm socket disconnect");
}

TEST_F(LinkTest, StateFrameCutByTheDeadlineIsKeptAndCompleted) {
  Start();
  ASSERT_TRUE(logs_.WaitFor("INFO recv states", 2s));
  driver_.PauseStates(true);
  std::this_thread::sleep_for(30ms);  // let a frame in flight land
  const std::string frame = FakeDriver::Frame(States(true, false, 777));
  ASSERT_TRUE(driver_.SendStateBytes(frame.substr(0, 7)));
  ASSERT_TRUE(logs_.WaitFor("ERROR decode main arm states error: read ", 1s)) << logs_.All();
  ASSERT_TRUE(driver_.SendStateBytes(frame.substr(7)));
  // States resume once the completed frame is stored: the loop takes a frame
  // that is already waiting at once, so a later one would replace it at once.
  const auto end = Clock::now() + 90ms;
  while (state_.mainArmTaskState.Load()->timestamp() != 777 && Clock::now() < end) {
    std::this_thread::sleep_for(1ms);
  }
  const int64_t stored = state_.mainArmTaskState.Load()->timestamp();
  driver_.PauseStates(false);
  EXPECT_EQ(stored, 777);
  EXPECT_FALSE(ctx_->Done()) << logs_.All();
  EXPECT_EQ(logs_.CountPrefix("ERROR decode main arm states error: read "), 1);
}

// A driver faster than the loop's pause: frames already waiting are taken
// without the pause, so the stored state keeps up instead of trailing the arm
// by one pause more with every frame.
TEST_F(LinkTest, StatesArrivingFasterThanThePauseDoNotFallBehind) {
  Start();
  ASSERT_TRUE(logs_.WaitFor("INFO recv states", 2s));
  driver_.PauseStates(true);
  std::this_thread::sleep_for(30ms);  // let a frame in flight land
  constexpr int kBurst = 80;          // worked through one per pause, 800 ms
  std::string burst;
  for (int i = 1; i <= kBurst; ++i) burst += FakeDriver::Frame(States(true, false, 1000 + i));
  driver_.SetStates(States(true, false, 1000 + kBurst));
  const auto start = Clock::now();
  ASSERT_TRUE(driver_.SendStateBytes(burst));
  driver_.PauseStates(false);
  while (state_.mainArmTaskState.Load()->timestamp() != 1000 + kBurst && Clock::now() < start + 2s) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(state_.mainArmTaskState.Load()->timestamp(), 1000 + kBurst);
  EXPECT_LT(Clock::now() - start, 400ms);
  EXPECT_FALSE(ctx_->Done()) << logs_.All();
}

struct GripCase {
  std::string name;
  bool stored_grip, stored_power;
  bool grip, power;
  arm_control::ControlState server_state;
  std::optional<bool> slave_lock;  // none: no slave-arm state at all
  bool counts;
};

const std::vector<GripCase>& GripCases() {
  static const std::vector<GripCase> cases = {
      {"same grip", true, false, true, false, arm_control::manual_control, std::nullopt, false},
      {"released in manual control", true, false, false, false, arm_control::manual_control, std::nullopt,
       true},
      {"pressed in manual control", false, true, true, true, arm_control::manual_control, std::nullopt, true},
      {"adjusting the main arm", true, false, false, false, arm_control::adjusting_main_arm, std::nullopt,
       true},
      {"power changes too", true, false, false, true, arm_control::manual_control, std::nullopt, false},
      {"tele idle, slave unlocked", true, false, false, false, arm_control::tele_idle, false, false},
      {"tele idle, no slave state", true, false, false, false, arm_control::tele_idle, std::nullopt, false},
      {"tele idle, slave locked", true, false, false, false, arm_control::tele_idle, true, true},
      {"manual idle", true, false, false, false, arm_control::manual_idle, std::nullopt, false},
      {"automatic, slave locked, power changes", true, false, false, true, arm_control::automatic, true,
       false},
  };
  return cases;
}

std::optional<arm_control::StateData> SlaveState(std::optional<bool> lock) {
  if (!lock) return std::nullopt;
  arm_control::StateData sd;
  sd.mutable_slave_arm_state()->set_lock(*lock);
  return sd;
}

TEST(GripChangeCounts, Table) {
  for (const auto& c : GripCases()) {
    const auto sd = SlaveState(c.slave_lock);
    EXPECT_EQ(GripChangeCounts(States(c.grip, c.power), States(c.stored_grip, c.stored_power), c.server_state,
                               sd ? &*sd : nullptr),
              c.counts)
        << c.name;
  }
  arm_control::StateData no_lock_field;
  EXPECT_FALSE(
      GripChangeCounts(States(false, false), States(true, false), arm_control::tele_idle, &no_lock_field));
}

TEST_F(LinkTest, GripChangesInTheStateLoop) {
  for (const auto& c : GripCases()) {
    SCOPED_TRACE(c.name);
    NewSession();
    auto& s = state_;
    s.mainArmTaskState.Store(States(c.stored_grip, c.stored_power, 1));
    s.serverState = c.server_state;
    if (auto sd = SlaveState(c.slave_lock)) s.stateDataInfo.Store(*sd);
    // One state only: the next one would be judged against this one.
    driver_.PauseStates(true);
    Start(true, [&] { ASSERT_TRUE(driver_.SendStateBytes(FakeDriver::Frame(States(c.grip, c.power, 2)))); });
    const auto end = Clock::now() + 2s;
    while (s.mainArmTaskState.Load()->timestamp() != 2 && Clock::now() < end)
      std::this_thread::sleep_for(1ms);
    const auto stored = s.mainArmTaskState.Load();
    ASSERT_EQ(stored->timestamp(), 2);
    EXPECT_EQ(s.gripSignal.load(), c.grip);
    EXPECT_FALSE(s.poseSent.load());
    EXPECT_EQ(stored->gripsignal(), c.counts ? c.grip : c.stored_grip);
    EXPECT_EQ(stored->enablepower(), c.power);
    const auto sent = driver_.Requests();
    if (c.counts) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].msg.requesttype(), robot_ping::PostEnablePower);
      EXPECT_EQ(sent[0].msg.RequestBody_case(), MainArmRequestMsg::kEnablePower);
      EXPECT_EQ(sent[0].msg.enablepower(), c.grip);
      EXPECT_EQ(logs_.Count(Sprintf("INFO grip signal change, grip signal is %v", c.grip)), 1) << logs_.All();
    } else {
      EXPECT_EQ(sent.size(), 0u);
    }
  }
}

TEST_F(LinkTest, FailedEnablePowerIsReportedAndTheGripStillStored) {
  MainArmRespMsg refused;
  refused.set_requesttype(robot_ping::PostEnablePower);
  refused.set_success(true);
  refused.set_error("motor fault");  // success with an error text is a failure too
  driver_.SetReply(robot_ping::PostEnablePower, FakeReply::Message(refused));
  state_.serverState = arm_control::manual_control;
  driver_.SetStates(States(false, false, 9));
  Start();
  EXPECT_EQ(NextError(), "101300014 set grip false");
  EXPECT_EQ(logs_.Count("ERROR ErrorCode: 101300014, set grip false, error motor fault"), 1) << logs_.All();
  const auto end = Clock::now() + 2s;
  while (state_.mainArmTaskState.Load()->timestamp() != 9 && Clock::now() < end) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(state_.mainArmTaskState.Load()->timestamp(), 9);
  EXPECT_FALSE(state_.mainArmTaskState.Load()->gripsignal());
  EXPECT_EQ(driver_.Requests().size(), 1u);
}

}  // namespace
}  // namespace teleop::mainarm

namespace teleop::mainarm {
namespace {

TEST(DialMainArmDriver, Failures) {
  // A port that was free a moment ago refuses the connection.
  uint16_t port;
  {
    FakeDriver probe;
    port = static_cast<uint16_t>(std::stoi(probe.CallAddress().substr(probe.CallAddress().rfind(':') + 1)));
  }
  std::string err;
  const std::string refused = "127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(DialMainArmDriver(refused, &err), nullptr);
  EXPECT_EQ(err, "dial tcp " + refused + ": connect: connection refused");
  EXPECT_EQ(DialMainArmDriver("127.0.0.1", &err), nullptr);
  EXPECT_EQ(err, "dial tcp: address 127.0.0.1: missing port in address");
  EXPECT_EQ(DialMainArmDriver("nosuchhost.invalid:9000", &err), nullptr);
  EXPECT_EQ(err.rfind("dial tcp: lookup nosuchhost.invalid: ", 0), 0u) << err;  // names the host alone

  FakeDriver driver;
  const auto conn = DialMainArmDriver("localhost:" + driver.CallAddress().substr(10), &err);
  ASSERT_NE(conn, nullptr) << err;
  EXPECT_EQ(conn->Write("x"), "");
}

}  // namespace
}  // namespace teleop::mainarm
