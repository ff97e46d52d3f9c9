#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <ostream>

#include "tele_fixture.h"

namespace teleop::session::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using ::testing::IsEmpty;

constexpr const char* kHeart = R"({"cmd":"heart"})";

class PeerFaultTest;

// The clean-up closes the driver's sockets just before it cancels the
// session; a state loop that wakes in between takes that for the driver's
// hang-up, and its report may still reach the page. Drops that last word.
std::vector<std::string> WithoutOwnCloseReport(std::vector<std::string> msgs) {
  if (!msgs.empty() && msgs.back() == "101300013 main arm socket disconnect") msgs.pop_back();
  return msgs;
}

// A peer that fails mid-session: what the page is told, how the session ends
// and cleans up, and that the next session opens and works.
struct PeerFault {
  const char* name;
  void (*fault)(PeerFaultTest&);
  const char* log;                       // the entry the fault leaves, once, before the page speaks again
  std::vector<std::string> told;         // the page's first messages ("code text") after the fault
  const char* poke;                      // the page's next message; null: the page goes away
  std::string last;                      // the page's last message before it is closed; empty: none
  size_t closes = 1;                     // CloseSession calls
  std::vector<std::string> endLog = {};  // entries (prefixes) the end leaves, once each
  bool setUp = false;                    // the fault strikes during set-up: it opens the page itself
};

// Test names carry the case's name; so does its printed parameter.
void PrintTo(const PeerFault& c, std::ostream* os) { *os << c.name; }

class PeerFaultTest : public TeleControlTest, public ::testing::WithParamInterface<PeerFault> {
 public:
  FakeDriver& driver() { return driver_; }
  fake_cloud::FakeCloud& cloud() { return cloud_; }
  Engine& engine() { return *engine_; }
  WsClient& page() { return *page_; }
  using TeleControlTest::OpenPage;

  // Page messages ("code text") until the page is closed or `quiet` passes
  // without one; *closed tells which. Plain state reports are left out.
  std::vector<std::string> Drain(milliseconds quiet, bool* closed) {
    std::vector<std::string> got;
    for (;;) {
      std::string data;
      const std::string err = page_->ReadFor(&data, quiet);
      *closed = !err.empty() && err != "timeout";
      if (!err.empty()) return got;
      const std::string abnormal = Abnormal(Json::parse(data));
      if (abnormal != "<no abnormal message>") got.push_back(abnormal);
    }
  }

 protected:
  // A short CloseSession deadline keeps the silent-cloud cases quick; a
  // short send bound the stalled-stream case.
  void SetUp() override {
    TeleControlTest::SetUp();
    engine_->cloudCallDeadline = 500ms;
    engine_->streamSendBound = 300ms;
    engine_->driverCallDeadline = 1s;
  }
};

TEST_P(PeerFaultTest, SessionEndsCleanlyAndTheNextOneWorks) {
  const PeerFault& c = GetParam();
  if (!c.setUp) {
    Open();
    ASSERT_EQ(driver_.WaitForRequests(4, 5s).size(), 4u);
  }

  c.fault(*this);
  ASSERT_NE(page_, nullptr);
  if (c.log != nullptr) {
    // The whole entry: the unavailable case's retries begin with the same text.
    ASSERT_TRUE(Eventually([&] { return logs_.Count(c.log) > 0; })) << logs_.All();
    EXPECT_EQ(logs_.Count(c.log), 1) << logs_.All();
  }
  for (const std::string& t : c.told) EXPECT_EQ(Abnormal(Next()), t) << logs_.All();
  // A session that its peers have ended waits for the page.
  bool closed = false;
  const auto more = Drain(300ms, &closed);
  EXPECT_FALSE(closed);
  if (c.told.empty()) {
    EXPECT_THAT(more, IsEmpty());
  }

  const auto poked = steady_clock::now();
  if (c.poke != nullptr) {
    ASSERT_EQ(page_->WriteText(c.poke), "");
    const auto rest = WithoutOwnCloseReport(Drain(5s, &closed));
    EXPECT_TRUE(closed);
    if (c.last.empty()) {
      EXPECT_THAT(rest, IsEmpty());
    } else {
      ASSERT_FALSE(rest.empty());
      EXPECT_EQ(rest.back(), c.last);
    }
  } else {
    page_.reset();
  }
  // The clean-up's 1 s pause, and at most two CloseSession deadlines.
  ASSERT_TRUE(SessionEnded(5s)) << logs_.All();
  EXPECT_LT(steady_clock::now() - poked, 3s);
  EXPECT_TRUE(driver_.WaitDisconnected(2s));
  EXPECT_TRUE(cloud_.WaitUntil(
      [&] { return cloud_.ArmStreams().open() == 0 && cloud_.KeepAliveStreams().open() == 0; }, 2s));
  EXPECT_EQ(cloud_.CloseSessionRequests().size(), c.closes);
  EXPECT_EQ(logs_.Count("INFO ctx cancel"), 1);
  for (const std::string& entry : c.endLog) EXPECT_EQ(logs_.CountPrefix(entry), 1) << entry << logs_.All();
  EXPECT_EQ(state_.serverState.load(), arm_control::unknow_control_state);
  EXPECT_EQ(state_.stateDataInfo.Load(), nullptr);

  // The next session opens and works.
  engine_->cloudCallDeadline = 500ms;
  driver_.SetReply(robot_ping::GetMainArmId, FakeReply::Default());
  cloud_.SetAck(arm_control::lower_hook, fake_cloud::AckScript{});
  cloud_.SetOpenSessionSilent(false);
  cloud_.SetArmReadsPaused(false);
  cloud_.SetCloseSessionSilent(false);
  cloud_.SetEndOnHalfClose(true);
  cloud_.ClearRecords();
  driver_.ClearRequests();
  logs_.Clear();
  Open();
  const auto requests = driver_.WaitForRequests(4, 5s);
  EXPECT_EQ(requests.size(), 4u);
  // Whatever the ended session left on, its set-up switches the force feedback off.
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const teleop::testing::ReceivedRequest& r) {
    return r.msg.requesttype() == robot_ping::OpenForceFeedback && !r.msg.openforcefeedback();
  }));
  EXPECT_EQ(cloud_.OpenSessionRequests().size(), 1u);
}

// The cloud ends each stream when the service half-closes it; that answer is
// no cloud-side close of the session: the page is told nothing, no error is
// logged, and the cloud sees both half-closes.
TEST_F(PeerFaultTest, CloudEndingTheStreamsAfterTheServicesHalfCloseIsNoFault) {
  cloud_.SetCloseSessionAwaitsStreams(1s);
  Open();
  ASSERT_EQ(page_->WriteText(R"({"cmd":"end"})"), "");
  bool closed = false;
  EXPECT_THAT(WithoutOwnCloseReport(Drain(5s, &closed)), IsEmpty());
  EXPECT_TRUE(closed);
  ASSERT_TRUE(SessionEnded()) << logs_.All();
  EXPECT_EQ(logs_.CountPrefix("ERROR session close"), 0) << logs_.All();
  EXPECT_EQ(logs_.Count("INFO stream client context done, session Recv close"), 1) << logs_.All();
  EXPECT_TRUE(Eventually([&] { return cloud_.ArmStreams().half_closed == 1; })) << logs_.All();
  EXPECT_TRUE(Eventually([&] { return cloud_.KeepAliveStreams().half_closed == 1; }));
}

const char* const kCancelled = " stream client done, err is context canceled";
const char* const kStalled = "rpc error: code = DeadlineExceeded desc = stream send not taken within 300ms";
const std::string kStalledRecv = std::string("ERROR stream send to ws recv err: ") + kStalled;

// Answered state reports (counts that are multiples of 100), enough to fill
// the fake's flow-control window with the service's answers (the library
// lets the window grow past its setting: the answers take over 100 KB).
void PushAnsweredReports(PeerFaultTest& t, int n) {
  arm_control::StateData sd;
  for (int i = 1; i <= n; ++i) {
    t.cloud().SetNextStateCount(100 * i);
    ASSERT_NE(t.cloud().PushState(sd), 0);
  }
}
const char* const kSilentClose =
    "ERROR ErrorCode: 101300026, close session error: rpc error: code = DeadlineExceeded";

INSTANTIATE_TEST_SUITE_P(
    Peers, PeerFaultTest,
    ::testing::Values(
        PeerFault{"DriverClosesItsStateStream",
                  [](PeerFaultTest& t) { t.driver().CloseStream(); },
                  "ERROR ErrorCode: 101300013, main arm socket connect error",
                  {"101300013 main arm socket disconnect"},
                  kHeart,
                  kCancelled},
        PeerFault{"DriverClosesItsCallSocket",
                  [](PeerFaultTest& t) {
                    t.driver().CloseCall();
                    // Nothing is noticed until the next request needs the driver.
                    ASSERT_EQ(t.page().WriteText(kHeart), "");
                    bool closed = false;
                    EXPECT_THAT(t.Drain(300ms, &closed), IsEmpty());
                    EXPECT_FALSE(closed);
                    ASSERT_EQ(t.page().WriteText(R"({"cmd":"search_mainarm_id"})"), "");
                  },
                  "ERROR ErrorCode: 101300013,main arm socket connect error",
                  {"101300013 main arm socket disconnect"},
                  kHeart,
                  kCancelled},
        PeerFault{"CloudEndsTheArmStreamWithOk",
                  [](PeerFaultTest& t) { t.cloud().EndArmStreams(grpc::Status::OK); },
                  "ERROR stream send to ws recv err: EOF",
                  {},
                  kHeart,
                  kCancelled},
        PeerFault{"CloudEndsTheArmStreamWithAnError",
                  [](PeerFaultTest& t) {
                    t.cloud().EndArmStreams(grpc::Status(grpc::StatusCode::INTERNAL, "gone"));
                  },
                  "ERROR stream send to ws recv err: rpc error: code = Internal desc = gone",
                  {},
                  kHeart,
                  " stream client done, err is rpc error: code = Internal desc = gone"},
        PeerFault{"CloudEndsTheArmStreamAsUnavailable",
                  [](PeerFaultTest& t) {
                    t.cloud().EndArmStreams(grpc::Status(grpc::StatusCode::UNAVAILABLE, "down"));
                  },
                  "ERROR stream send to ws recv err: rpc error: code = Unavailable desc = down",
                  {},
                  kHeart,
                  " stream client done, err is rpc error: code = Unavailable desc = down"},
        PeerFault{"CloudEndsTheKeepAliveStreamWithOk",
                  [](PeerFaultTest& t) { t.cloud().EndKeepAliveStreams(grpc::Status::OK); },
                  "ERROR session close, err: EOF",
                  {"101300032 session close"},
                  kHeart,
                  kCancelled},
        PeerFault{"CloudEndsTheKeepAliveStreamWithAnError",
                  [](PeerFaultTest& t) {
                    t.cloud().EndKeepAliveStreams(grpc::Status(grpc::StatusCode::INTERNAL, "gone"));
                  },
                  "ERROR session close, err: rpc error: code = Internal desc = gone",
                  {"101300032 session close"},
                  kHeart,
                  kCancelled},
        PeerFault{"CloseSessionUnansweredPageEnds",
                  [](PeerFaultTest& t) { t.cloud().SetCloseSessionSilent(true); },
                  nullptr,
                  {},
                  R"({"cmd":"end"})",
                  "",
                  2,
                  {"ERROR close session err: rpc error: code = DeadlineExceeded", kSilentClose}},
        PeerFault{"CloudLeavesTheHalfClosedStreamsOpen",
                  [](PeerFaultTest& t) { t.cloud().SetEndOnHalfClose(false); },
                  nullptr,
                  {},
                  R"({"cmd":"end"})",
                  "",
                  2},
        PeerFault{"CloseSessionUnansweredPageGoes",
                  [](PeerFaultTest& t) { t.cloud().SetCloseSessionSilent(true); },
                  nullptr,
                  {},
                  nullptr,
                  "",
                  1,
                  {kSilentClose}},
        // The cloud stops reading the arm stream: a send stalls on flow
        // control, and past its bound the stream counts as dead.
        PeerFault{"CloudStopsReadingTheArmStream",
                  [](PeerFaultTest& t) {
                    t.cloud().SetArmReadsPaused(true);
                    PushAnsweredReports(t, 2000);
                  },
                  kStalledRecv.c_str(),
                  {},
                  kHeart,
                  std::string(" stream client done, err is ") + kStalled},
        // The driver never answers a call it was given: the call fails at
        // its deadline, then the link counts as lost, since the driver may
        // still carry the call out.
        PeerFault{"DriverLeavesACallUnanswered",
                  [](PeerFaultTest& t) {
                    t.driver().SetReply(robot_ping::GetMainArmId, FakeReply::None());
                    ASSERT_EQ(t.page().WriteText(R"({"cmd":"search_mainarm_id"})"), "");
                  },
                  "ERROR main arm request GetMainArmId got no reply within 1000 ms",
                  {"101300035 main arm request type is not GetMainArmId, resp type is UNKNOWN",
                   "101300013 main arm socket disconnect"},
                  kHeart,
                  kCancelled},
        // The driver answers after the call has been reported failed: as unanswered.
        PeerFault{"DriverAnswersACallLate",
                  [](PeerFaultTest& t) {
                    t.driver().PushReply(
                        robot_ping::GetMainArmId,
                        FakeReply::Default().After(t.engine().driverCallDeadline + mainarm::kReplyGrace / 2));
                    ASSERT_EQ(t.page().WriteText(R"({"cmd":"search_mainarm_id"})"), "");
                  },
                  "ERROR main arm request GetMainArmId got no reply within 1000 ms",
                  {"101300035 main arm request type is not GetMainArmId, resp type is UNKNOWN",
                   "101300013 main arm socket disconnect"},
                  kHeart,
                  kCancelled},
        // The driver answers with a reply of another type: the call fails at once.
        PeerFault{"DriverRepliesWithAnotherType",
                  [](PeerFaultTest& t) {
                    robot_ping::MainArmRespMsg other;
                    other.set_requesttype(robot_ping::PostJointAngle);
                    other.set_success(true);
                    t.driver().PushReply(robot_ping::GetMainArmId, FakeReply::Message(other));
                    ASSERT_EQ(t.page().WriteText(R"({"cmd":"search_mainarm_id"})"), "");
                  },
                  "ERROR main arm reply of type PostJointAngle while GetMainArmId is in flight",
                  {"101300035 main arm request type is not GetMainArmId, resp type is PostJointAngle"},
                  R"({"cmd":"end"})",
                  "",
                  2},
        // The page leaves while a command waits for the driver.
        PeerFault{"PageGoesWhileADriverCallIsUnanswered",
                  [](PeerFaultTest& t) {
                    t.driver().SetReply(robot_ping::GetMainArmId, FakeReply::None());
                    ASSERT_EQ(t.page().WriteText(R"({"cmd":"search_mainarm_id"})"), "");
                    ASSERT_EQ(t.driver().WaitForRequests(5, 5s).size(), 5u);
                  },
                  nullptr,
                  {},
                  nullptr,
                  "",
                  1},
        // The page leaves while a command waits for the cloud's answer.
        PeerFault{"PageGoesWhileACommandWaits",
                  [](PeerFaultTest& t) {
                    fake_cloud::AckScript never;
                    never.mode = fake_cloud::AckScript::Mode::kNone;
                    t.cloud().SetAck(arm_control::lower_hook, never);
                    ASSERT_EQ(t.page().WriteText(R"({"cmd":"lower_hook"})"), "");
                    ASSERT_TRUE(t.cloud().WaitForArmMessages(arm_control::lower_hook, 1, 5s));
                  },
                  nullptr,
                  {},
                  nullptr,
                  "",
                  1},
        // The page leaves while set-up waits for a cloud that never answers
        // OpenSession (its deadline far off): no cloud session to close.
        PeerFault{"PageGoesWhileOpenSessionIsUnanswered",
                  [](PeerFaultTest& t) {
                    t.engine().cloudCallDeadline = 20s;
                    t.cloud().SetOpenSessionSilent(true);
                    t.OpenPage();
                    ASSERT_TRUE(t.cloud().WaitForOpenSessions(1, 5s));
                  },
                  "INFO before OpenSession",
                  {},
                  nullptr,
                  "",
                  0,
                  {"ERROR ErrorCode: 101300025, open session err: rpc error: code = Canceled"},
                  true},
        // The page leaves while set-up waits for the driver's id.
        PeerFault{"PageGoesWhileTheDriverIdIsUnanswered",
                  [](PeerFaultTest& t) {
                    t.driver().SetReply(robot_ping::GetMainArmId, FakeReply::None());
                    t.OpenPage();
                    ASSERT_TRUE(Eventually([&t] {
                      for (const auto& r : t.driver().Requests())
                        if (r.msg.requesttype() == robot_ping::GetMainArmId) return true;
                      return false;
                    }));
                  },
                  nullptr,
                  {},
                  nullptr,
                  "",
                  0,
                  {},
                  true}),
    [](const ::testing::TestParamInfo<PeerFault>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace teleop::session::testing
