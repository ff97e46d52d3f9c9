// Faults from the page's side, through the real server: a page that vanishes
// without a closing handshake, one that sends commands faster than the cloud
// answers them, and one that keeps sending hearts but stops reading. After
// each the next session opens and works.

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "tele_fixture.h"

namespace teleop::session::testing {
namespace {

using Clock = std::chrono::steady_clock;
using ::testing::ElementsAreArray;

// Lines of /proc/self/maps: a thread stack that is not given back stays here.
int Mappings() {
  std::ifstream in("/proc/self/maps");
  int n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

class PageFaultTest : public TeleControlTest {
 protected:
  void TearDown() override {
    StopReports();
    TeleControlTest::TearDown();
  }

  // Cloud state reports every `period`, numbered from 1 in their task_state,
  // with an abnormal message of `pad` bytes to make them heavy, and the
  // cloud's control state `server`; joint 2 at `joint2` radians; with
  // `numbered`, each abnormal message's text is the report's number.
  void StartReports(std::chrono::milliseconds period, size_t pad = 0,
                    arm_control::ControlState server = arm_control::unknow_control_state, double joint2 = 0,
                    bool numbered = false) {
    reporting_ = true;
    reporter_ = std::thread([this, period, pad, server, joint2, numbered] {
      arm_control::StateData sd;
      sd.set_server_state(server);
      for (int i = 0; i < 6; ++i) sd.mutable_joint_state()->add_position(i == 1 ? joint2 : 0);
      if (pad > 0) sd.mutable_abnormal_message()->set_error_massage(std::string(pad, 'x'));
      for (int n = 1; reporting_; ++n) {
        sd.set_task_state(static_cast<arm_control::TaskState>(n));
        if (numbered) sd.mutable_abnormal_message()->set_error_massage(std::to_string(n));
        if (cloud_.PushState(sd) != 0) reported_ = n;
        std::this_thread::sleep_for(period);
      }
    });
  }
  void StopReports() {
    reporting_ = false;
    if (reporter_.joinable()) reporter_.join();
  }

  // The number of the page's next state report; 0 when none came in time.
  // Other messages go to *others.
  int NextReport(std::chrono::milliseconds timeout = 5s, std::vector<Json>* others = nullptr) {
    for (const auto end = Clock::now() + timeout; Clock::now() < end;) {
      const Json msg = Next(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
      if (msg.is_null()) return 0;
      const int n = msg["data"]["task_state"];
      if (n > 0) return n;
      if (others != nullptr) others->push_back(msg);
    }
    return 0;
  }

  // Reads the page at about 30 messages a second, with a heart each second
  // to keep its allowance, until done(); false when the time runs out first.
  bool ReadSlowlyUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto heart = Clock::now();
    for (const auto end = Clock::now() + timeout; !done();) {
      if (Clock::now() >= end) return false;
      if (Clock::now() - heart >= 1s) {
        if (!page_->WriteText(R"({"cmd":"heart"})").empty()) return false;
        heart = Clock::now();
      }
      std::string data;
      page_->ReadFor(&data, 33ms);
      std::this_thread::sleep_for(33ms);
    }
    return true;
  }

  // The slave arm reported where the main arm is, in tele_idle: a start is
  // taken.
  void ReadyToStart() {
    arm_control::StateData agreeing;
    for (int i = 0; i < 6; ++i) agreeing.mutable_joint_state()->add_position(0);
    ASSERT_NE(cloud_.PushState(agreeing), 0);
    ASSERT_TRUE(Eventually([&] { return state_.stateDataInfo.Load() != nullptr; }));
    state_.serverState.store(arm_control::tele_idle);
  }

  // A session with fresh records, whose set-up reaches the driver.
  void OpenFresh() {
    cloud_.ClearRecords();
    driver_.ClearRequests();
    logs_.Clear();
    Open();
    EXPECT_EQ(driver_.WaitForRequests(4, 5s).size(), 4u);
  }

  // Within `bound` of `since` the session has cleaned up and freed its lock.
  void ExpectEndedWithin(Clock::time_point since, std::chrono::milliseconds bound) {
    ASSERT_TRUE(SessionEnded(bound + 10s)) << logs_.All();
    EXPECT_LT(Clock::now() - since, bound) << logs_.All();
    EXPECT_EQ(cloud_.CloseSessionRequests().size(), 1u);
    EXPECT_TRUE(driver_.WaitDisconnected(2s));
    EXPECT_TRUE(cloud_.WaitUntil(
        [&] { return cloud_.ArmStreams().open() == 0 && cloud_.KeepAliveStreams().open() == 0; }, 2s));
  }

  std::atomic<bool> reporting_{false};
  std::atomic<int> reported_{0};  // the last report the cloud sent
  std::thread reporter_;
};

// A page that closes or resets its connection is noticed at once, or at the
// end of the command it left waiting; commands it queued behind that one
// are not carried out for a page that is gone. A page that leaves while the
// service reads it ends its session as a page always did: both cloud
// streams are half-closed, not cancelled.
TEST_F(PageFaultTest, VanishedPageEndsItsSessionAndLeavesItsQueuedCommandsUndone) {
  enum class How { kHandshake, kClose, kReset };
  struct Case {
    const char* name;
    How how;
    bool busy;  // a command waits for its answer, more are queued behind it
  };
  const Case cases[] = {
      {"closing handshake", How::kHandshake, false},
      {"closing handshake again", How::kHandshake, false},
      {"closed", How::kClose, false},
      {"reset", How::kReset, false},
      {"closed while busy", How::kClose, true},
      {"reset while busy", How::kReset, true},
  };
  fake_cloud::AckScript slow;
  slow.delay = 1s;
  cloud_.SetAck(arm_control::lower_hook, slow);
  cloud_.SetCloseSessionAwaitsStreams(1s);  // the half-closes are counted before the cancellation
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFresh();
    if (c.busy) {
      for (int i = 0; i < 20; ++i) ASSERT_EQ(page_->WriteText(R"({"cmd":"lower_hook"})"), "");
      ASSERT_TRUE(cloud_.WaitForArmMessages(arm_control::lower_hook, 1, 5s));
    }
    const auto gone = Clock::now();
    if (c.how == How::kHandshake) {
      EXPECT_EQ(page_->Close(2s), "");
    } else {
      page_->Drop(c.how == How::kReset);
    }
    ExpectEndedWithin(gone, c.busy ? 5s : 4s);
    // A close is seen by a read under way as the TLS stream cut short, by a
    // later one as the end of the connection.
    const int why = c.how == How::kReset
                        ? logs_.CountPrefix("ERROR err is Connection reset by peer, apply is ")
                    : c.how == How::kClose ? logs_.CountPrefix("ERROR err is stream truncated, apply is ") +
                                                 logs_.CountPrefix("ERROR err is EOF, apply is ")
                                           : logs_.CountPrefix("ERROR err is ");
    EXPECT_EQ(why, 1) << logs_.All();
    EXPECT_EQ(cloud_.ArmMessages(arm_control::lower_hook).size(), c.busy ? 1u : 0u);
    if (!c.busy) {
      for (const fake_cloud::StreamCounts& n : {cloud_.ArmStreams(), cloud_.KeepAliveStreams()}) {
        EXPECT_EQ(n.half_closed, 1) << logs_.All();
        EXPECT_EQ(n.cancelled, 0);
      }
    }
  }
  OpenFresh();
}

// Holds each point where a session meets a page's end until the point it is
// to follow has been reached (at most two seconds), and records the order in
// which the points go on.
class PageEndOrder {
 public:
  explicit PageEndOrder(std::map<PageEndPoint, PageEndPoint> follows) : follows_(std::move(follows)) {}

  void Reach(PageEndPoint p) {
    std::unique_lock lock(mu_);
    reached_.insert(p);
    cv_.notify_all();
    if (const auto it = follows_.find(p); it != follows_.end())
      cv_.wait_for(lock, 2s, [&] { return reached_.count(it->second) > 0; });
    passed_.push_back(p);
  }
  std::vector<PageEndPoint> Passed() {
    std::lock_guard lock(mu_);
    return passed_;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    reached_.clear();
    passed_.clear();
  }

 private:
  const std::map<PageEndPoint, PageEndPoint> follows_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::set<PageEndPoint> reached_;
  std::vector<PageEndPoint> passed_;
};

// A page that leaves as browsers do, with the closing handshake and then the
// end of its connection, ends its session as a close always does: both
// cloud streams half-closed, none cancelled, then the cloud session closed;
// also when the page's watcher sees the end before the read loop, and when
// it sees it only once the clean-up has begun.
TEST_F(PageFaultTest, PageLeavingAsBrowsersDoHalfClosesBothStreamsEveryTime) {
  using P = PageEndPoint;
  struct Case {
    const char* name;
    int sessions;
    std::map<P, P> follows;   // each point waits for the one it follows
    std::vector<P> expected;  // the order the points go on; empty: any
  };
  const Case cases[] = {
      {"as it comes", 20, {}, {}},
      {"watcher first",
       2,
       {{P::kReadFailed, P::kWatcherActed}},
       {P::kWatcherSaw, P::kWatcherActed, P::kReadFailed, P::kCleanUpBegins}},
      {"read loop first",
       2,
       {{P::kWatcherSaw, P::kCleanUpBegins}, {P::kCleanUpBegins, P::kWatcherActed}},
       {P::kReadFailed, P::kWatcherSaw, P::kWatcherActed, P::kCleanUpBegins}},
  };
  engine_->endPause = 50ms;
  cloud_.SetCloseSessionAwaitsStreams(1s);  // the half-closes are counted before the cancellation
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto order = std::make_shared<PageEndOrder>(c.follows);
    engine_->pageEndPause = [order](P p) { order->Reach(p); };
    for (int i = 0; i < c.sessions; ++i) {
      SCOPED_TRACE(i);
      OpenFresh();
      order->Clear();
      ASSERT_EQ(page_->Close(2s), "");
      page_->Drop(false);
      ASSERT_TRUE(SessionEnded(10s)) << logs_.All();
      page_.reset();
      if (!c.expected.empty()) {
        EXPECT_EQ(order->Passed(), c.expected);
      }
      EXPECT_EQ(cloud_.CloseSessionRequests().size(), 1u);
      ASSERT_TRUE(cloud_.WaitUntil(
          [&] { return cloud_.ArmStreams().open() == 0 && cloud_.KeepAliveStreams().open() == 0; }, 2s));
      for (const fake_cloud::StreamCounts& n : {cloud_.ArmStreams(), cloud_.KeepAliveStreams()}) {
        EXPECT_EQ(n.half_closed, 1) << logs_.All();
        EXPECT_EQ(n.cancelled, 0);
      }
    }
  }
  engine_->pageEndPause = nullptr;
}

// Answers slower than the page's commands: the commands go out one at a
// time in the page's order, each after the answer to the one before; a
// refusal reaches the page (coded and plain), an acceptance nothing; the
// state keeps flowing meanwhile.
TEST_F(PageFaultTest, FloodWithSlowAnswersIsWorkedThroughInOrder) {
  fake_cloud::AckScript accept, refuse;
  accept.delay = refuse.delay = 200ms;
  refuse.result = false;
  refuse.error_msg = "busy";
  cloud_.SetAck(arm_control::lower_hook, accept);
  cloud_.SetAck(arm_control::put_away_hook, refuse);
  Open();
  StartReports(10ms);
  std::vector<arm_control::ControlType> sent;
  for (int i = 0; i < 5; ++i) {
    for (const auto type : {arm_control::lower_hook, arm_control::put_away_hook}) {
      const std::string word = type == arm_control::lower_hook ? "lower_hook" : "put_away_hook";
      ASSERT_EQ(page_->WriteText(Json{{"cmd", word}}.dump()), "");
      ASSERT_EQ(page_->WriteText(R"({"cmd":"heart"})"), "");
      sent.push_back(type);
    }
  }
  std::vector<std::string> replies;
  int reports = 0;
  for (const auto end = Clock::now() + 10s; replies.size() < 10 && Clock::now() < end;) {
    std::vector<Json> others;
    if (NextReport(1s, &others) > 0) ++reports;
    for (const Json& m : others) replies.push_back(Abnormal(m));
  }
  std::vector<std::string> want;
  for (int i = 0; i < 5; ++i) {
    want.push_back("101300030 put_away_hook fail, err: busy");
    want.push_back(" busy");  // the dispatcher's
  }
  EXPECT_THAT(replies, ::testing::UnorderedElementsAreArray(want));
  EXPECT_GT(reports, 20);

  // The times the service stamps on its requests resolve well below a second.
  std::vector<arm_control::ArmTele> requests;
  for (const auto& m : cloud_.ArmMessages()) {
    if (m.control_type() == arm_control::lower_hook || m.control_type() == arm_control::put_away_hook)
      requests.push_back(m);
  }
  std::vector<arm_control::ControlType> order;
  for (const auto& m : requests) order.push_back(m.control_type());
  EXPECT_THAT(order, ElementsAreArray(sent));
  for (size_t i = 1; i < requests.size(); ++i) {
    const int64_t gap = requests[i].req_header().timestamp().seconds() * 1000 +
                        requests[i].req_header().timestamp().nanos() / 1000000 -
                        requests[i - 1].req_header().timestamp().seconds() * 1000 -
                        requests[i - 1].req_header().timestamp().nanos() / 1000000;
    EXPECT_GE(gap, 190) << i;
  }

  const auto gone = Clock::now();
  page_->Drop(false);
  ExpectEndedWithin(gone, 4s);
  StopReports();
  OpenFresh();
}

// Answers that never come: the service takes one command at a time off the
// page's connection, the rest wait there; the service keeps serving the
// state and refusing a second page, and nothing reaches the page for the
// waiting command.
TEST_F(PageFaultTest, FloodWithoutAnswersStaysInThePagesConnection) {
  fake_cloud::AckScript silent;
  silent.mode = fake_cloud::AckScript::Mode::kNone;
  cloud_.SetAck(arm_control::lower_hook, silent);
  Open();
  StartReports(10ms);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(page_->WriteText(R"({"cmd":"lower_hook"})"), "");
  ASSERT_TRUE(cloud_.WaitForArmMessages(arm_control::lower_hook, 1, 5s));

  const auto asked = Clock::now();
  EXPECT_EQ(teleop::testing::Request(port_, "GET", Target()).body,
            R"({"code":500,"msg":"get tele mutex fail","data":null})");
  EXPECT_LT(Clock::now() - asked, 1s);
  std::vector<Json> others;
  int first = 0, last = 0;
  for (const auto end = Clock::now() + 1s; Clock::now() < end;) {
    const int n = NextReport(1s, &others);
    if (n == 0) break;
    if (first == 0) first = n;
    last = n;
  }
  EXPECT_GT(last - first, 20);
  EXPECT_THAT(others, ::testing::IsEmpty());
  EXPECT_EQ(cloud_.ArmMessages(arm_control::lower_hook).size(), 1u);

  const auto gone = Clock::now();
  page_->Drop(true);
  ExpectEndedWithin(gone, 7s);  // the waiting command's 5 s, then the clean-up
  EXPECT_EQ(cloud_.ArmMessages(arm_control::lower_hook).size(), 1u);
  StopReports();
  OpenFresh();
}

// Commands that start a task of their own, sent without pause, leave no
// finished thread behind each.
TEST_F(PageFaultTest, FloodOfTaskStartingCommandsKeepsNoThreadPerCommand) {
  Open();
  ASSERT_NO_FATAL_FAILURE(ReadyToStart());
  const int before = Mappings();
  constexpr int kStarts = 2000;
  for (int i = 0; i < kStarts; ++i) ASSERT_EQ(page_->WriteText(R"({"cmd":"start"})"), "");
  ASSERT_TRUE(Eventually([&] { return logs_.Count("INFO try lock ret") == kStarts - 1; }, 30s))
      << logs_.Count("INFO try lock ret");
  // Each finished thread that was kept would hold a stack and its guard page:
  // 4000 mappings. ThreadSanitizer's own per-thread memory comes in blocks of
  // about 120 mappings, seen once or twice.
  EXPECT_LT(Mappings() - before, 1000);

  const auto gone = Clock::now();
  page_->Drop(false);
  ExpectEndedWithin(gone, 4s);
  OpenFresh();
}

// A page that keeps sending hearts but stops reading: after a short stall it
// gets every state report it missed, in order, and the session goes on; a
// page that takes nothing for the write time-out is dropped, and the session
// ends soon after its connection has stopped taking data.
TEST_F(PageFaultTest, PageThatStopsReadingGoesOnAfterAShortStallAndIsDroppedAfterALongOne) {
  engine_->pageWriteTimeout = 2s;
  Open();
  page_->LimitReceiveBuffer(32 << 10);
  StartReports(10ms, 2000);  // about 200 KB a second, so the connection fills soon
  const auto stall = [&](std::chrono::milliseconds length) {
    for (const auto end = Clock::now() + length; Clock::now() < end && state_.teleMutex.Held();) {
      if (!page_->WriteText(R"({"cmd":"heart"})").empty()) return;  // dropped
      std::this_thread::sleep_for(200ms);
    }
  };
  int n = 0;
  for (int i = 0; i < 5; ++i) ASSERT_GT(n = NextReport(), 0);

  stall(1500ms);
  const int missed = reported_;
  for (int next; n < missed; n = next) {
    next = NextReport();
    ASSERT_EQ(next, n + 1) << "after " << n;
  }
  EXPECT_TRUE(state_.teleMutex.Held());
  EXPECT_EQ(logs_.CountPrefix("ERROR write websocket error"), 0) << logs_.All();

  const auto stopped = Clock::now();
  stall(15s);
  // The connection fills within about a second, then the write waits 2 s.
  ExpectEndedWithin(stopped, 7s);
  EXPECT_EQ(logs_.Count("ERROR write websocket error, err is : i/o timeout"), 1) << logs_.All();
  EXPECT_EQ(logs_.CountPrefix("ERROR err is use of closed network connection, apply is "), 1);
  StopReports();
  OpenFresh();
}

// A page that reads too slowly holds up none of the cloud's answers: while
// its queue is full the answers are read at once, so a refused transition
// stays refused; superseded state reports give way, the refusals and the
// newest report reach the page once it reads again.
TEST_F(PageFaultTest, SlowPageNeitherDelaysAnswersNorLosesRefusals) {
  Open();
  ASSERT_EQ(page_->WriteText(R"({"cmd":"stop"})"), "");
  ASSERT_TRUE(Eventually([&] { return state_.serverState.load() == arm_control::tele_idle; }));
  fake_cloud::AckScript refuse;
  refuse.result = false;
  refuse.error_msg = "not now";
  cloud_.SetAck(arm_control::switch_state, refuse);

  page_->LimitReceiveBuffer(16 << 10);
  StartReports(1ms, 2000, arm_control::tele_idle);
  // Hearts keep the page's allowance while it reads nothing.
  for (const auto end = Clock::now() + 10s; logs_.CountPrefix("WARN page reads too slowly") == 0;) {
    ASSERT_LT(Clock::now(), end) << logs_.All();
    ASSERT_EQ(page_->WriteText(R"({"cmd":"heart"})"), "");
    std::this_thread::sleep_for(200ms);
  }
  const auto asked = Clock::now();
  ASSERT_EQ(page_->WriteText(R"({"cmd":"adjust_main_arm"})"), "");
  // Unanswered for 5 s it would count as accepted.
  ASSERT_TRUE(logs_.WaitFor("INFO transition ack false", 3s)) << logs_.All();
  EXPECT_LT(Clock::now() - asked, 2s);
  EXPECT_EQ(state_.serverState.load(), arm_control::tele_idle);

  StopReports();
  const int newest = reported_;
  page_->LimitReceiveBuffer(4 << 20);  // reading at full speed again
  // Everything queued: the newest report and both refusals, which may also
  // follow it (the test saw the refusal before it was pushed). Hearts keep
  // the page's allowance: a connection that was full may pause a while.
  int last = 0;
  std::vector<std::string> texts;
  const auto all = [&] {
    return last == newest && std::count(texts.begin(), texts.end(), " not now") == 1 &&
           std::count(texts.begin(), texts.end(), " transition state error, massage is not now") == 1;
  };
  auto heart = Clock::now() - 1s;
  while (!all()) {
    if (Clock::now() - heart >= 1s) {
      ASSERT_EQ(page_->WriteText(R"({"cmd":"heart"})"), "");
      heart = Clock::now();
    }
    const Json msg = Next(5s);
    ASSERT_FALSE(msg.is_null()) << "after report " << last << logs_.All();
    const int n = msg["data"]["task_state"];
    if (n > 0) {
      EXPECT_GT(n, last) << "reports in order";
      last = n;
    } else {
      texts.push_back(Abnormal(msg));
    }
  }
  EXPECT_GT(logs_.CountPrefix("WARN page reads too slowly: "), 0);
  EXPECT_TRUE(state_.teleMutex.Held());
}

// In manual_control with a joint past its limit every state report brings
// an error. A page that reads slowly while the cloud reports fast holds up
// neither the reports nor the answers: a refused stop stays refused, force
// feedback stays on and the control-state loop goes on. The errors give way
// to their repeats; reports whose abnormal text keeps changing never do,
// and then the state feed's oldest reports give way instead.
TEST_F(PageFaultTest, SlowPageKeepsARefusedStopRefused) {
  struct Case {
    const char* name;
    bool numbered;  // each report's abnormal text its own
  };
  const Case cases[] = {{"joint-limit errors", false}, {"changing abnormal texts", true}};
  robot_ping::MainArmStates released;  // the grip released: manual_control lasts
  released.set_gripsignal(false);
  for (int i = 0; i < 6; ++i) released.mutable_angle()->add_angle(0);
  driver_.SetStates(released);
  fake_cloud::AckScript refuse;
  refuse.result = false;
  refuse.error_msg = "not now";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloud_.SetAck(arm_control::switch_state, fake_cloud::AckScript());
    OpenFresh();
    ASSERT_NO_FATAL_FAILURE(ReadyToStart());
    ASSERT_EQ(page_->WriteText(R"({"cmd":"start"})"), "");
    ASSERT_TRUE(Eventually([&] { return state_.serverState.load() == arm_control::manual_control; }))
        << logs_.All();

    // The page's receive buffer is left as it is: a small one on loopback
    // drops segments, and the page's own messages then wait seconds for
    // their resends.
    cloud_.SetAck(arm_control::switch_state, refuse);
    StartReports(1ms, 0, arm_control::manual_control, 3.2, c.numbered);  // joint 2 over 183 degrees
    // Long enough past the page's full queue for a feed that waited on the
    // page to have filled its own queue; reports that never give way do
    // hold the feed up, and its oldest reports give way then.
    int full = 0;
    ASSERT_TRUE(ReadSlowlyUntil(
        [&] {
          if (full == 0 && logs_.CountPrefix("WARN page reads too slowly: ") > 0) full = reported_;
          return full > 0 && reported_ > full + 1500 &&
                 (!c.numbered || logs_.CountPrefix("WARN state feed falls behind: ") > 0);
        },
        20s))
        << logs_.All();
    const size_t before = driver_.Requests().size();
    const auto asked = Clock::now();
    ASSERT_EQ(page_->WriteText(R"({"cmd":"stop"})"), "");
    ASSERT_TRUE(ReadSlowlyUntil([&] { return logs_.Count("INFO transition ack false") > 0; }, 3s))
        << logs_.All();
    EXPECT_LT(Clock::now() - asked, 2s);
    const size_t poses = cloud_.ArmMessages(arm_control::pose_data).size();
    EXPECT_TRUE(
        ReadSlowlyUntil([&] { return cloud_.ArmMessages(arm_control::pose_data).size() > poses; }, 2s));
    EXPECT_EQ(state_.serverState.load(), arm_control::manual_control);
    EXPECT_TRUE(state_.manageMutex.Held());
    const auto requests = driver_.Requests();
    for (size_t i = before; i < requests.size(); ++i) {
      EXPECT_NE(requests[i].msg.requesttype(), robot_ping::OpenForceFeedback) << "force feedback off";
    }
    if (!c.numbered) {
      EXPECT_EQ(logs_.CountPrefix("WARN state feed falls behind: "), 0) << "errors held it up";
    }

    // Both refusals reach the page once it reads at full speed.
    StopReports();
    std::vector<std::string> texts;
    auto heart = Clock::now();
    for (Json msg; !(msg = Next(1s)).is_null();) {
      if (msg["data"]["task_state"] == 0) texts.push_back(Abnormal(msg));
      if (Clock::now() - heart < 1s) continue;
      ASSERT_EQ(page_->WriteText(R"({"cmd":"heart"})"), "");
      heart = Clock::now();
    }
    EXPECT_EQ(std::count(texts.begin(), texts.end(), " not now"), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), " transition state error, massage is not now"), 1);
    const auto gone = Clock::now();
    page_->Drop(false);
    ExpectEndedWithin(gone, 4s);
  }
}

}  // namespace
}  // namespace teleop::session::testing
