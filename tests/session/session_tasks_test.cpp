/*
 * Drives a running teleoperation session against fake cloud and driver endpoints and checks its
 * periodic tasks and each way it ends. Each test opens a session through the fixture's Open, acts
 * on cloud_, driver_, page_ or the shared state_, and then reads the outcome from the recorded
 * cloud and driver traffic and from logs_. Most endings are checked in two steps: the page first
 * gets one abnormal message, and the session closes only when the page next writes.
 * ExpectEndsAtThePagesNextMessage checks that second step, along with exactly one CloseSession
 * call. ForceFeedbackTest reuses the same fixture with force feedback switched on through
 * Configure.
 */
#include <gmock/gmock.h>

#include <functional>
#include <sstream>

#include "tele_fixture.h"

namespace teleop::session::testing {
namespace {

using arm_control::ArmTele;
using ::testing::HasSubstr;

class SessionTasksTest : public TeleControlTest {
 protected:
  // A message from the cloud with the session's token.
  ArmTele FromCloud(arm_control::ControlType type) {
    // Copies the token of the cloud's last recorded session, so a session must have been opened
    // first.
    ArmTele m;
    *m.mutable_req_header()->mutable_token() = cloud_.LastSession().token();
    m.set_control_type(type);
    return m;
  }
  // Ends the session from the page's side once it is over on the cloud's.
  void ExpectEndsAtThePagesNextMessage() {
    // An empty string from WriteText means the heartbeat was written, and that write is what lets
    // the session act on the earlier ending and close the page.
    EXPECT_EQ(page_->WriteText(R"({"cmd":"heart"})"), "");
    EXPECT_TRUE(Closed(*page_));
    ASSERT_TRUE(SessionEnded());
    // Exactly one CloseSession call per session, however the ending was triggered.
    EXPECT_EQ(cloud_.CloseSessionRequests().size(), 1u);
  }
};

TEST_F(SessionTasksTest, KeepAlivesAndHeartbeatsAtTheirPeriods) {
  Open();
  const auto opened = std::chrono::steady_clock::now();
  // Three of each within five seconds; the elapsed-time check below then rules out a burst sent
  // all at once.
  ASSERT_TRUE(cloud_.WaitForKeepAlives(3, 5s));
  ASSERT_TRUE(cloud_.WaitForArmMessages(arm_control::heart_beat, 3, 5s));
  // One a second each: the third comes about three seconds after the start.
  EXPECT_GT(std::chrono::steady_clock::now() - opened, 2500ms);
  const auto session = cloud_.LastSession();
  for (const auto& k : cloud_.KeepAlives()) {
    // Every keep-alive names this session, its token and the robot, and is sent as a client with
    // session type and error code zero.
    EXPECT_EQ(k.sessionid().uuid(), session.sessionid().uuid());
    EXPECT_EQ(k.token().uuid(), session.token().uuid());
    EXPECT_EQ(k.robotid().uuid(), RobotBytes());
    EXPECT_TRUE(k.isclient());
    EXPECT_EQ(k.sessiontype(), 0);
    EXPECT_EQ(k.errorcode(), 0);
  }
  const auto beats = cloud_.ArmMessages(arm_control::heart_beat);
  for (size_t i = 0; i < beats.size(); ++i) {
    EXPECT_EQ(beats[i].req_header().token().uuid(), session.token().uuid());
    EXPECT_TRUE(beats[i].req_header().has_timestamp());
    EXPECT_FALSE(beats[i].has_req_massage());
    if (i > 0) {
      // The header count grows strictly from beat to beat, so no count is repeated.
      EXPECT_GT(beats[i].req_header().count(), beats[i - 1].req_header().count());
    }
  }
  // The cloud answers every heartbeat, so nothing is missed; no force
  // feedback is configured, so the driver gets none.
  EXPECT_EQ(logs_.CountPrefix("WARN ErrorCode: 101300017"), 0);
  EXPECT_GE(logs_.CountPrefix("DEBUG average rtt from client to server is "), 1) << logs_.All();
  // Round trips on loopback, measured in milliseconds, not in whole seconds.
  std::istringstream lines(logs_.All());
  for (std::string line; std::getline(lines, line);) {
    // rfind at position 0 can only match at the start, which makes it a prefix test; 13 is the
    // length of "DEBUG rtt is ", so the rest of the line is the number.
    if (line.rfind("DEBUG rtt is ", 0) != 0) continue;
    const long rtt = std::stol(line.substr(13));
    EXPECT_GE(rtt, 0) << line;
    EXPECT_LT(rtt, 1000) << line;
  }
  for (const auto& r : driver_.Requests()) EXPECT_NE(r.msg.requesttype(), robot_ping::ForceFeedback);
}

TEST_F(SessionTasksTest, UnansweredHeartbeatsAndLateAnswersAreWarnedAbout) {
  // Allows one missed answer, so the missed-heartbeat warning comes within the five-second wait.
  engine_->config.Server.HeartNotRecvAllow = 1;
  engine_->config.Server.AllowDelay = -1;  // any round trip is too slow
  fake_cloud::AckScript silent;
  silent.mode = fake_cloud::AckScript::Mode::kNone;
  // With heartbeats left unanswered, the missed-heartbeat warning is expected first.
  cloud_.SetAck(arm_control::heart_beat, silent);
  Open();
  ASSERT_TRUE(logs_.WaitFor("WARN ErrorCode: 101300017, not recv heart result for 2 s", 5s)) << logs_.All();
  // Restoring the default script lets the answers arrive again, and because AllowDelay is -1, each
  // one counts as late and produces the delay warning.
  cloud_.SetAck(arm_control::heart_beat, {});
  ASSERT_TRUE(logs_.WaitFor("WARN ErrorCode: 101300015, delay is ", 5s)) << logs_.All();
}

// Each way the cloud or the driver ends a session: the page is told why.
TEST_F(SessionTasksTest, SessionEndsWithThePageToldWhy) {
  // Each row pairs one way of ending with the page's exact reply and one log prefix that must
  // appear exactly once.
  struct Case {
    const char* name;
    std::function<void()> end;
    std::string reply;  // "code text" of the page's message
    const char* log;
  };
  const std::vector<Case> cases = {
      {"token mismatch",
       [&] {
         ArmTele m = FromCloud(arm_control::unknow_control_type);
         std::string token = m.req_header().token().uuid();
         // Flipping the lowest bit of the sixteenth character keeps the token's length but makes
         // it differ from the session's by one bit, which must still fail the check; the token
         // needs at least sixteen characters.
         token[15] = static_cast<char>(token[15] ^ 1);
         m.mutable_req_header()->mutable_token()->set_uuid(token);
         ASSERT_TRUE(cloud_.Push(m));
       },
       "101300018 session token check fail", "ERROR ErrorCode: 101300018, session token check fail"},
      {"message without token",
       [&] {
         ArmTele m;
         // The message has no header at all, only a state payload, and a missing token is refused
         // just like a wrong one.
         m.mutable_req_massage()->mutable_state_data();
         ASSERT_TRUE(cloud_.Push(m));
       },
       "101300018 session token check fail", "ERROR ErrorCode: 101300018, session token check fail"},
      {"session inactive", [&] { cloud_.SetKeepAliveActive(false); }, "101300032 session close",
       "ERROR session close, err: <nil>"},
      {"keep-alive stream ended",
       [&] { cloud_.EndKeepAliveStreams(grpc::Status(grpc::StatusCode::INTERNAL, "x")); },
       "101300032 session close", "ERROR session close, err: rpc error: code = Internal desc = x"},
      {"driver state stream closed", [&] { driver_.CloseStream(); }, "101300013 main arm socket disconnect",
       "ERROR ErrorCode: 101300013, main arm socket connect error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts a fresh session with keep-alives active again, because the inactive row
    // turns them off. Earlier records and logs are cleared, so the counts below see only this row.
    cloud_.SetKeepAliveActive(true);
    cloud_.ClearRecords();
    logs_.Clear();
    Open();
    c.end();
    EXPECT_EQ(Abnormal(Next()), c.reply) << logs_.All();
    EXPECT_EQ(logs_.CountPrefix(c.log), 1) << logs_.All();
    ExpectEndsAtThePagesNextMessage();
    // All arm streams of the row's session must close within two seconds, so the next row starts
    // with none open.
    EXPECT_TRUE(cloud_.WaitUntil([&] { return cloud_.ArmStreams().open() == 0; }, 2s));
  }
}

TEST_F(SessionTasksTest, CloudEndingTheArmStreamEndsTheSessionAtThePagesNextMessage) {
  Open();
  cloud_.EndArmStreams(grpc::Status(grpc::StatusCode::INTERNAL, "gone"));
  ASSERT_TRUE(logs_.WaitFor("ERROR stream send to ws recv err: rpc error: code = Internal desc = gone", 5s))
      << logs_.All();
  // The stream's end is logged at once, but the page stays open for at least 500 ms, until it
  // writes.
  EXPECT_FALSE(Closed(*page_, 500ms));  // the session waits for the page
  EXPECT_EQ(page_->WriteText(R"({"cmd":"heart"})"), "");
  const Json msg = Next();
  // The reply starts with a space because the message carries no error code, as the next check
  // confirms, so the "code text" form leaves only the separator before the text.
  EXPECT_EQ(Abnormal(msg), " stream client done, err is rpc error: code = Internal desc = gone");
  EXPECT_EQ(msg["data"]["abnormal_message"].count("error_code"), 0u);
  EXPECT_TRUE(Closed(*page_));
  ASSERT_TRUE(SessionEnded());
  EXPECT_EQ(logs_.CountPrefix("INFO stream client done, ws Exit ,err is rpc error: code = Internal"), 1);
  EXPECT_EQ(cloud_.CloseSessionRequests().size(), 1u);
}

TEST_F(SessionTasksTest, UnavailableIsReadAgainSixTimesThenTheSessionEnds) {
  Open();
  cloud_.EndArmStreams(grpc::Status(grpc::StatusCode::UNAVAILABLE, "down"));
  // Seven entries are the first failure plus six numbered retries; the exact count taken right
  // after shows that no eighth entry has appeared by then.
  ASSERT_TRUE(Eventually([&] { return logs_.CountPrefix("ERROR stream send to ws recv err: ") >= 7; }))
      << logs_.All();
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(
        logs_.Count(Sprintf("ERROR stream send to ws recv err: rpc error: code = Unavailable desc = down, "
                            "retry time: %d",
                            i)),
        1)
        << i << logs_.All();
  }
  EXPECT_EQ(logs_.CountPrefix("ERROR stream send to ws recv err: "), 7);
}

TEST_F(SessionTasksTest, RefusedRequestsReachThePage) {
  Open();
  ArmTele refused = FromCloud(arm_control::pose_data);
  // A refused ack with an error text reaches the page without a code, hence the leading space, and
  // the session stays open.
  refused.mutable_ack()->set_result(false);
  refused.mutable_ack()->set_errormsg("busy");
  ASSERT_TRUE(cloud_.Push(refused));
  const Json msg = Next();
  EXPECT_EQ(Abnormal(msg), " busy");
  EXPECT_EQ(logs_.Count("ERROR control pose_data error msg is busy"), 1) << logs_.All();
  EXPECT_FALSE(Closed(*page_, 200ms));
}

TEST_F(SessionTasksTest, SilentPageIsCutAfterItsAllowance) {
  // The page's allowance is 2, which the 1900 ms bound below checks against the last heartbeat.
  engine_->config.Server.WsHeartInterval = 2;
  Open();
  // "heart" renews the allowance.
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(page_->WriteText(R"({"cmd":"heart"})"), "");
    // Five heartbeats 700 ms apart span 3.5 s, longer than the allowance, so only the renewals
    // keep the page open.
    std::this_thread::sleep_for(700ms);
  }
  // The last heartbeat was written 700 ms before this point, just before the final sleep.
  const auto last = std::chrono::steady_clock::now() - 700ms;
  EXPECT_TRUE(Closed(*page_, 4s));
  // The cut comes about two seconds after that last heartbeat at the earliest; 1900 ms leaves
  // slack for timing.
  EXPECT_GT(std::chrono::steady_clock::now() - last, 1900ms);
  ASSERT_TRUE(SessionEnded());
  EXPECT_EQ(logs_.CountPrefix("ERROR err is i/o timeout, apply is "), 1) << logs_.All();
  EXPECT_EQ(cloud_.CloseSessionRequests().size(), 1u);
}

TEST_F(SessionTasksTest, PageMessageThatIsNoCommandEndsTheSession) {
  Open();
  // cmd must be a string. A number fails decoding, and the logged request shows every field at its
  // zero value.
  ASSERT_EQ(page_->WriteText(R"({"cmd":5})"), "");
  EXPECT_TRUE(Closed(*page_));
  ASSERT_TRUE(SessionEnded());
  EXPECT_EQ(
      logs_.Count("ERROR err is json: cannot unmarshal number into field Req.cmd of type string, apply is "
                  "{  {0 0 0 0 0 0 0 0 0 0}}"),
      1)
      << logs_.All();
}

TEST_F(SessionTasksTest, SilentCloudDoesNotHoldTheSessionLockForEver) {
  // CloseSession is never answered, so only that call's deadline lets the session finish.
  cloud_.SetCloseSessionSilent(true);
  Open();
  // Dropping the page connection starts the session's end.
  page_.reset();
  const auto gone = std::chrono::steady_clock::now();
  ASSERT_TRUE(SessionEnded(15s));
  const auto took = std::chrono::steady_clock::now() - gone;
  // The end takes between 10 and 13 s, and the close call's DeadlineExceeded failure must be
  // logged once.
  EXPECT_GT(took, 10s);
  EXPECT_LT(took, 13s);
  EXPECT_EQ(logs_.CountPrefix(
                "ERROR ErrorCode: 101300026, close session error: rpc error: code = DeadlineExceeded"),
            1)
      << logs_.All();
}

TEST_F(SessionTasksTest, CallSocketClosedMidSessionEndsItAtTheNextRequest) {
  Open();
  // Four driver requests are awaited before the call socket is closed, so the closure lands in a
  // running session.
  ASSERT_TRUE(driver_.WaitForRequests(4, 5s).size() == 4);
  driver_.CloseCall();
  // A grip change under manual control needs the driver: that request finds
  // the socket gone.
  state_.serverState.store(arm_control::manual_control);
  robot_ping::MainArmStates grip;
  grip.set_gripsignal(false);
  driver_.SetStates(grip);
  EXPECT_EQ(Abnormal(Next()), "101300013 main arm socket disconnect") << logs_.All();
  // Unlike the driver-stream row in the table above, this entry has no space after the comma, and
  // the exact string is counted.
  EXPECT_EQ(logs_.Count("ERROR ErrorCode: 101300013,main arm socket connect error"), 1);
  ExpectEndsAtThePagesNextMessage();
}

class ForceFeedbackTest : public SessionTasksTest {
 protected:
  // Keeps the base configuration and adds force feedback with a send interval of 100.
  void Configure(conf::RunConfig& config) override {
    SessionTasksTest::Configure(config);
    config.Server.OpenForceFeedBack = 1;
    config.Server.FeedBackSendInterval = 100;
  }
};

TEST_F(ForceFeedbackTest, EmptyWrenchAtItsPeriodWithoutSlaveState) {
  Open();
  const auto start = std::chrono::steady_clock::now();
  const auto count = [&] {
    size_t n = 0;
    for (const auto& r : driver_.Requests()) {
      if (r.msg.requesttype() != robot_ping::ForceFeedback) continue;
      ++n;
      EXPECT_EQ(r.msg.RequestBody_case(), robot_ping::MainArmRequestMsg::kForceFeedback);
      // Before any slave state has arrived, each frame is a ForceFeedback body of zero bytes.
      EXPECT_EQ(r.msg.forcefeedback().ByteSizeLong(), 0u);
    }
    return n;
  };
  std::this_thread::sleep_for(1s);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const size_t n = count();
  // About ten frames a second: after 1.02 s, seconds * 10 truncates to 10, so 7 to 13 frames pass.
  EXPECT_GE(n, static_cast<size_t>(seconds * 10) - 3);
  EXPECT_LE(n, static_cast<size_t>(seconds * 10) + 3);
}

// A frame that waits behind a slow driver call is dropped, not written once
// the call is over: the first frame after the call carries the wrench that
// is newest by then, and the drops leave a count, not an entry each.
TEST_F(ForceFeedbackTest, FrameAfterASlowCallCarriesTheNewestWrench) {
  Open();
  // The first four requests are left behind, and the scan for the slow call below starts at index
  // 4.
  ASSERT_EQ(driver_.WaitForRequests(4, 5s).size(), 4u);
  const auto wrench = [this](double x) {
    arm_control::StateData sd;
    sd.mutable_wrench()->mutable_force()->set_x(x);
    // Pushes a state carrying force x and waits until the session's stored state shows it, so
    // later frames can carry that value.
    ASSERT_NE(cloud_.PushState(sd), 0);
    ASSERT_TRUE(Eventually([&] {
      const auto stored = state_.stateDataInfo.Load();
      return stored && stored->wrench().force().x() == x;
    }));
  };
  wrench(1);
  // The next id call is answered only after 800 ms, which keeps the driver call busy.
  driver_.PushReply(robot_ping::GetMainArmId, FakeReply::Default().After(800ms));
  ASSERT_EQ(page_->WriteText(R"({"cmd":"search_mainarm_id"})"), "");
  size_t call = 0;  // the slow call's place among the requests
  ASSERT_TRUE(Eventually([&] {
    const auto requests = driver_.Requests();
    // Keeps the index of the last GetMainArmId after the first four; zero means it has not been
    // seen yet.
    for (size_t i = 4; i < requests.size(); ++i)
      if (requests[i].msg.requesttype() == robot_ping::GetMainArmId) call = i;
    return call > 0;
  }));
  std::this_thread::sleep_for(300ms);  // frames of the old wrench wait for their hand-over
  // The newer wrench arrives while the slow call still has about 500 ms to run.
  wrench(2);

  std::optional<double> first;  // the first frame's force after the call
  ASSERT_TRUE(Eventually([&] {
    const auto requests = driver_.Requests();
    // Only requests after the slow call count. The first ForceFeedback among them must carry 2,
    // not a frame of 1 built while it waited.
    for (size_t i = call + 1; i < requests.size(); ++i) {
      if (requests[i].msg.requesttype() != robot_ping::ForceFeedback) continue;
      first = requests[i].msg.forcefeedback().force().x();
      return true;
    }
    return false;
  }));
  EXPECT_EQ(first, 2.0) << "a frame built before the call's end was written after it";
  const int dropEntries =
      logs_.CountPrefix("WARN force feedback frames not handed over within 100 ms, dropped: ");
  // Frames held up during the call are reported in one or two counting entries, not one entry
  // each.
  EXPECT_GE(dropEntries, 1) << logs_.All();
  EXPECT_LE(dropEntries, 2) << logs_.All();
  // Dropping frames must not log any failed ForceFeedback request.
  EXPECT_EQ(logs_.CountPrefix("ERROR main arm request ForceFeedback"), 0) << logs_.All();
}

}  // namespace
}  // namespace teleop::session::testing
