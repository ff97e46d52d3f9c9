#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "http/tls_client.h"
#include "tele_fixture.h"

namespace teleop::session::testing {
namespace {

using arm_control::ArmTele;
using robot_ping::MainArmClientRequestType;

std::vector<MainArmClientRequestType> Types(const std::vector<teleop::testing::ReceivedRequest>& requests) {
  std::vector<MainArmClientRequestType> out;
  for (const auto& r : requests) out.push_back(r.msg.requesttype());
  return out;
}

// A happy session from the first request to the clean-up, and a second one
// after it.
TEST_F(TeleControlTest, WholeSessionThenASecondOne) {
  cloud_.SetCloseSessionAwaitsStreams(1s);  // the half-closes are counted before the cancellation
  Open();

  // The three driver requests in any order, SyncTime after the initialisation.
  const auto requests = driver_.WaitForRequests(4, 5s);
  ASSERT_EQ(requests.size(), 4u);
  auto types = Types(requests);
  const auto init = std::find(types.begin(), types.end(), robot_ping::MainArmInit);
  const auto sync = std::find(types.begin(), types.end(), robot_ping::SyncTime);
  ASSERT_NE(init, types.end());
  ASSERT_NE(sync, types.end());
  EXPECT_LT(init, sync);
  EXPECT_THAT(types,
              ::testing::UnorderedElementsAre(robot_ping::MainArmInit, robot_ping::SyncTime,
                                              robot_ping::GetMainArmId, robot_ping::OpenForceFeedback));
  for (const auto& r : requests) {
    if (r.msg.requesttype() == robot_ping::OpenForceFeedback) {
      EXPECT_EQ(r.msg.RequestBody_case(), robot_ping::MainArmRequestMsg::kOpenForceFeedback);
      EXPECT_FALSE(r.msg.openforcefeedback());
    }
    if (r.msg.requesttype() == robot_ping::SyncTime) {
      EXPECT_NEAR(static_cast<double>(r.msg.timestamp()), static_cast<double>(std::time(nullptr)), 5);
    }
  }

  // The cloud session and the call metadata.
  ASSERT_EQ(cloud_.OpenSessionRequests().size(), 1u);
  const auto open = cloud_.OpenSessionRequests()[0];
  EXPECT_EQ(open.serverid().uuid(), RobotBytes());
  EXPECT_EQ(open.clientid(), "arm-1");
  EXPECT_EQ(open.userid(), kUserId);
  EXPECT_EQ(open.sessiontype(), session_manage::Arm_CONTROL);
  EXPECT_EQ(open.resolution(), 0);
  const auto arm_calls = cloud_.Calls(fake_cloud::kArmTeleStream);
  ASSERT_EQ(arm_calls.size(), 1u);
  EXPECT_EQ(arm_calls[0].metadata.count("hostname"), 1u);
  EXPECT_EQ(arm_calls[0].metadata.find("hostname")->second, kRobotId);
  for (const char* m : {fake_cloud::kOpenSession, fake_cloud::kUpdateSessionState}) {
    ASSERT_EQ(cloud_.Calls(m).size(), 1u) << m;
    EXPECT_EQ(cloud_.Calls(m)[0].metadata.count("hostname"), 0u) << m;
  }
  EXPECT_EQ(state_.mainArmId.Get(), "arm-1");

  // "end" closes the cloud session, and the clean-up closes it again.
  const auto session = cloud_.LastSession();
  ASSERT_EQ(page_->WriteText(R"({"cmd":"end"})"), "");
  EXPECT_TRUE(Closed(*page_));
  ASSERT_TRUE(SessionEnded()) << logs_.All();
  const auto closes = cloud_.CloseSessionRequests();
  ASSERT_EQ(closes.size(), 2u);
  for (const auto& c : closes) {
    EXPECT_EQ(c.sessionid().uuid(), session.sessionid().uuid());
    EXPECT_EQ(c.token().uuid(), session.token().uuid());
    EXPECT_EQ(c.serverid().uuid(), RobotBytes());
    EXPECT_EQ(c.userid(), kUserId);
  }
  EXPECT_TRUE(driver_.WaitDisconnected(2s));
  EXPECT_TRUE(cloud_.WaitUntil([&] { return cloud_.ArmStreams().open() == 0; }, 2s));
  EXPECT_TRUE(Eventually([&] { return cloud_.ArmStreams().half_closed == 1; })) << logs_.All();
  EXPECT_TRUE(Eventually([&] { return cloud_.KeepAliveStreams().half_closed == 1; }));
  EXPECT_EQ(state_.serverState.load(), arm_control::unknow_control_state);
  EXPECT_TRUE(state_.gripSignal.load());
  EXPECT_EQ(state_.stateDataInfo.Load(), nullptr);
  EXPECT_EQ(state_.mainArmTaskState.Load()->SerializeAsString(),
            InitialMainArmTaskState().SerializeAsString());
  const std::string log = logs_.All();
  for (const char* line : {"INFO end control", "INFO after CloseSession", "INFO ctx cancel",
                           "INFO stream client context done, websocket write close"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }

  // A second session works after the first.
  cloud_.ClearRecords();
  driver_.ClearRequests();
  logs_.Clear();
  Open();
  EXPECT_EQ(cloud_.OpenSessionRequests().size(), 1u);
  EXPECT_EQ(driver_.WaitForRequests(4, 5s).size(), 4u);
}

}  // namespace
}  // namespace teleop::session::testing

namespace teleop::session::testing {
namespace {

// What SIGTERM and SIGINT do: the running session ends through its clean-up,
// which switches the force feedback off and closes the cloud session, and no
// later session is let in.
TEST_F(TeleControlTest, StoppingTheServiceCleansTheSessionUp) {
  Open();
  ASSERT_EQ(driver_.WaitForRequests(4, 5s).size(), 4u);
  ASSERT_TRUE(cloud_.WaitForKeepAlives(1, 5s));  // the tasks and the read loop run
  driver_.ClearRequests();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Shutdown(*engine_, 20s)) << logs_.All();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  const auto requests = driver_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].msg.requesttype(), robot_ping::OpenForceFeedback);
  EXPECT_FALSE(requests[0].msg.openforcefeedback());
  EXPECT_EQ(cloud_.CloseSessionRequests().size(), 1u);
  EXPECT_TRUE(Closed(*page_));
  EXPECT_EQ(teleop::testing::Request(port_, "GET", Target()).body,
            R"({"code":500,"msg":"get tele mutex fail","data":null})");
  state_.teleMutex.Unlock();  // for the fixture's own stop
}

// A stop that finds the session waiting, wherever it waits: the session is
// cancelled, so the wait ends; the force feedback off reaches the driver, a
// call in flight or not; the cloud session is closed where one was opened,
// and the service stops within its bound.
TEST_F(TeleControlTest, StoppingEndsEveryWaitOfTheSession) {
  struct Case {
    const char* name;
    std::function<void()> wait;  // brings the session into the wait
    size_t closes;               // CloseSession calls
  };
  const auto opened = [this] {
    Open();
    ASSERT_EQ(driver_.WaitForRequests(4, 5s).size(), 4u);
  };
  const std::vector<Case> cases = {
      {"an unanswered driver call",
       [&] {
         opened();
         driver_.SetReply(robot_ping::GetMainArmId, FakeReply::None());
         ASSERT_EQ(page_->WriteText(R"({"cmd":"search_mainarm_id"})"), "");
         ASSERT_EQ(driver_.WaitForRequests(5, 5s).size(), 5u);
       },
       1},
      {"a blocked arm-stream send",
       [&] {
         opened();
         cloud_.SetArmReadsPaused(true);
         arm_control::StateData sd;
         for (int i = 1; i <= 2000; ++i) {
           cloud_.SetNextStateCount(100 * i);
           cloud_.PushState(sd);
         }
         std::this_thread::sleep_for(1s);  // the answers (over 100 KB) have filled the cloud's window
       },
       1},
      {"the automatic task's long wait",
       [&] {
         opened();
         fake_cloud::AckScript never;
         never.mode = fake_cloud::AckScript::Mode::kNone;
         cloud_.SetAck(arm_control::automatic_control, never);
         state_.serverState.store(arm_control::tele_idle);
         ASSERT_EQ(page_->WriteText(R"({"cmd":"auto_task","auto_task_type":"Cloth_1"})"), "");
         ASSERT_TRUE(logs_.WaitFor("INFO wait for action res", 5s));
       },
       1},
      {"set-up, OpenSession unanswered",
       [&] {
         cloud_.SetOpenSessionSilent(true);
         OpenPage();
         ASSERT_TRUE(cloud_.WaitForOpenSessions(1, 5s));
       },
       0},
  };
  engine_->cloudCallDeadline = 20s;  // no wait ends by its own deadline here
  engine_->streamSendBound = 20s;
  engine_->stopForceFeedbackWait = 500ms;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.wait();
    logs_.Clear();
    driver_.ClearRequests();
    cloud_.ClearRecords();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Shutdown(*engine_, 20s)) << logs_.All();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    EXPECT_EQ(logs_.CountPrefix("INFO send open force feed back req: "), 1) << logs_.All();
    EXPECT_TRUE(driver_.WaitDisconnected(2s));
    const auto requests = driver_.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().msg.requesttype(), robot_ping::OpenForceFeedback);
    EXPECT_FALSE(requests.back().msg.openforcefeedback());
    EXPECT_EQ(cloud_.CloseSessionRequests().size(), c.closes);
    EXPECT_TRUE(Closed(*page_));

    // Back to a running service for the next row.
    page_.reset();
    driver_.SetReply(robot_ping::GetMainArmId, FakeReply::Default());
    cloud_.SetOpenSessionSilent(false);
    cloud_.SetArmReadsPaused(false);
    cloud_.SetAck(arm_control::automatic_control, fake_cloud::AckScript{});
    engine_->stopping = std::make_shared<util::Context>();
    state_.teleMutex.Unlock();
    driver_.ClearRequests();
  }
}

}  // namespace
}  // namespace teleop::session::testing
