/*
 * Tests the link between a session and the main-arm driver against a fake driver on two TCP
 * connections. The call socket carries requests and their replies; the state socket streams arm
 * states. LinkTest dials both and runs the call loop and, optionally, the state loop on their own
 * threads. The loops share a cancellable context, one request channel and reply channels keyed by
 * request type. Requesters go through RequestMainArm, getMainArmId and openMainArmForceFeedBack,
 * and FakeSink records what the loops hand back to the session. The tests check request order and
 * bytes, reply routing, deadlines, link loss, cancellation, state decoding, grip changes and
 * dialling errors.
 */
#include "mainarm/link.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fake_driver/fake_driver.h"
#include "log/log.h"
#include "mainarm/frame.h"
#include "mainarm/log_recorder.h"
#include "registry/enum_text.h"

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

// Six angles of 0.0 to 0.5 step 0.1; the timestamp defaults to 0.
robot_ping::MainArmStates States(bool grip, bool power, int64_t ts = 0) {
  robot_ping::MainArmStates s;
  for (int i = 0; i < 6; ++i) s.mutable_angle()->add_angle(0.1 * i);
  s.set_gripsignal(grip);
  s.set_enablepower(power);
  s.set_timestamp(ts);
  return s;
}

// The session's side as the link sees it: the latest state, the grip, a
// switch that passes grip changes on, and the error replies as "code text".
class FakeSink : public LinkSink {
 public:
  // The sink starts with grip on and power off, so MainArmState never returns null and grip cases
  // have a stored state to compare against.
  FakeSink() { StoreMainArmState(States(true, false)); }

  std::shared_ptr<const robot_ping::MainArmStates> MainArmState() const override {
    // Readers on other threads copy the shared pointer under the lock and keep a whole snapshot
    // while the state loop swaps in a new one.
    std::lock_guard lock(mu_);
    return state_;
  }
  void StoreMainArmState(robot_ping::MainArmStates state) override {
    // The new state is built before the lock is taken, so the critical section is just the pointer
    // swap.
    auto stored = std::make_shared<const robot_ping::MainArmStates>(std::move(state));
    std::lock_guard lock(mu_);
    state_ = std::move(stored);
  }
  void SetGripSignal(bool grip) override { gripSignal = grip; }
  bool GripChangePassedOn() const override { return passOn; }
  void ReportError(ErrorCode code, std::string_view text) override {
    // Every report is kept as "code text" in a channel of capacity 1000, which NextError reads
    // back.
    errors.Send(std::to_string(code) + " " + std::string(text));
  }

  std::atomic<bool> gripSignal{false};
  // GripChangePassedOn reports this flag, and the grip tests set it per case.
  std::atomic<bool> passOn{false};
  util::Chan<std::string> errors{1000};

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const robot_ping::MainArmStates> state_;
};

// One session's link against the fake driver: both sockets, both loops.
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp also runs inside NewSession, where it restores these defaults after the previous
    // session's TearDown.
    logs_.Clear();
    errTimes_ = 1000;
    deadline_ = 5s;
    sink_ = std::make_shared<FakeSink>();
  }

  void TearDown() override {
    // Cancelling first lets the loops and any waiting requester return before Join; the sockets
    // are closed only after every thread is joined.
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
    // before_loops runs once both connections exist but before any loop reads, so bytes it has the
    // driver send are already waiting when the loops start.
    if (before_loops) {
      ASSERT_TRUE(driver_.WaitConnected(2s));
      before_loops();
    }
    // The call loop gets every reply channel. The state loop gets only the PostEnablePower
    // channel, for the enable-power requests it sends on grip changes.
    call_loop_ =
        std::thread(connectMainArmDriverForCall, ctx_, call_, reqChan_, respChans_, sink_, deadline_);
    if (with_state_loop) {
      state_loop_ = std::thread(connectMainArmDriverForStream, errTimes_, ctx_, stream_, reqChan_,
                                RespChanOf(respChans_, robot_ping::PostEnablePower), sink_, deadline_);
    }
  }

  // Ends the current session and waits until the driver saw it go, so the
  // next Start() gets fresh connections.
  void NewSession() {
    // Both teardown steps must finish first: the old context is cancelled and its reply channels
    // closed, so the next session needs fresh ones, and the driver must have seen the old
    // connections go.
    TearDown();
    ASSERT_TRUE(driver_.WaitDisconnected(2s));
    SetUp();
    ctx_ = std::make_shared<util::Context>();
    reqChan_ = std::make_shared<MainArmReqChan>(0);
    respChans_ = MakeMainArmRespChans();
    // Clearing the driver's record makes WaitForRequests count only this session's requests.
    driver_.ClearRequests();
  }

  void Join() {
    if (ahead_.joinable()) ahead_.join();
    if (call_loop_.joinable()) call_loop_.join();
    if (state_loop_.joinable()) state_loop_.join();
  }

  MainArmRespChan& Chan(robot_ping::MainArmClientRequestType type) { return *RespChanOf(respChans_, type); }

  std::optional<MainArmRespMsg> Call(MainArmRequestMsg req) { return Call(std::move(req), deadline_); }
  std::optional<MainArmRespMsg> Call(MainArmRequestMsg req, std::chrono::milliseconds deadline) {
    // The reply channel is chosen by the request's type. The result is empty on failure and also
    // for requests that await no reply, such as ForceFeedback.
    auto chan = RespChanOf(respChans_, req.requesttype());
    return RequestMainArm(*ctx_, *reqChan_, chan.get(), std::move(req), deadline);
  }
  std::string Id(std::chrono::milliseconds deadline) {
    return getMainArmId(*ctx_, *reqChan_, Chan(robot_ping::GetMainArmId), deadline);
  }
  std::string Id() { return Id(deadline_); }
  bool SwitchFeedback(bool open) {
    return openMainArmForceFeedBack(*ctx_, open, *reqChan_, Chan(robot_ping::OpenForceFeedback), deadline_);
  }

  // The next error reply, "" when none comes.
  std::string NextError(std::chrono::milliseconds timeout = 2s) {
    // RecvFor gives an empty optional once the timeout passes with nothing received.
    auto got = sink_->errors.RecvFor(timeout);
    return got ? *got : "";
  }

  void ExpectSessionEnds(std::chrono::milliseconds within) {
    // The context becoming done is how the loops end a session on their own; the logs are printed
    // if it does not happen in time.
    EXPECT_TRUE(ctx_->WaitFor(within)) << logs_.All();
    Join();
  }

  // Install gives a process-wide recorder, so SetUp clears it for each session.
  LogRecorder& logs_ = LogRecorder::Install();
  FakeDriver driver_;
  int64_t errTimes_ = 1000;
  std::chrono::milliseconds deadline_ = 5s;  // of every driver call, the loops' included
  std::shared_ptr<FakeSink> sink_ = std::make_shared<FakeSink>();
  std::shared_ptr<util::Context> ctx_ = std::make_shared<util::Context>();
  std::shared_ptr<MainArmReqChan> reqChan_ = std::make_shared<MainArmReqChan>(0);
  MainArmRespChans respChans_ = MakeMainArmRespChans();
  std::shared_ptr<Conn> stream_, call_;
  std::thread call_loop_, state_loop_;
  std::thread ahead_;  // a call that goes out first
};

TEST_F(LinkTest, RequestsGoOutOneAtATimeWithTheirBytesAndRepliesReachTheirRequesters) {
  Start();
  // Holding the init reply for 300 ms keeps the call loop busy while the second request is queued
  // behind it.
  driver_.PushReply(robot_ping::MainArmInit, FakeReply::Default().After(300ms));

  std::optional<MainArmRespMsg> init;
  std::thread first([&] { init = Call(Request(robot_ping::MainArmInit)); });
  ASSERT_EQ(driver_.WaitForRequests(1, 2s).size(), 1u);
  std::string id;
  std::thread second([&] { id = Id(); });
  std::this_thread::sleep_for(60ms);
  // After 60 ms only the init request has reached the driver, so the loop holds later requests
  // until the reply to the one in flight arrives.
  EXPECT_EQ(driver_.Requests().size(), 1u) << "the next request went out before the reply";
  first.join();
  second.join();
  ASSERT_TRUE(init.has_value());
  EXPECT_TRUE(init->success());
  EXPECT_EQ(id, "arm-1");

  EXPECT_TRUE(SwitchFeedback(false));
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
  // off is the request the switch helper builds for open = false. The force feedback is in the
  // list because it is written even though no reply is awaited.
  const std::vector<MainArmRequestMsg> want = {
      Request(robot_ping::MainArmInit), Request(robot_ping::GetMainArmId), off, sync, feedback, power};
  const auto got = driver_.WaitForRequests(want.size(), 2s);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    std::string err;
    // Each request must reach the driver byte for byte as the encoder produces it, and in the
    // order the calls were made.
    EXPECT_EQ(got[i].raw, EncodeMainArmRequest(want[i], &err)) << i;
  }
  // The literal bytes pin the encoding without relying on the encoder itself.
  EXPECT_EQ(got[0].raw, std::string("\0\0\0\x02\x08\x04", 6));
  EXPECT_EQ(got[2].raw, std::string("\0\0\0\x04\x08\x06\x28\x00", 8));
  EXPECT_EQ(logs_.Count("INFO send get mainarm id, RequestType: GetMainArmId, GetMainArmId\n"), 1)
      << logs_.All();
  EXPECT_EQ(logs_.Count("INFO init main arm id is arm-1"), 1);
  EXPECT_FALSE(ctx_->Done());
}

TEST_F(LinkTest, StrayRepliesAreSkippedAndTheReplyInFlightStillArrives) {
  Start();
  MainArmRespMsg stray;
  stray.set_requesttype(robot_ping::ForceFeedback);
  stray.set_success(true);
  // One stray reply arrives while nothing is pending, one right after the
  // force-feedback request, both before the reply that is awaited.
  driver_.SetReply(robot_ping::ForceFeedback, FakeReply::Message(stray));
  ASSERT_TRUE(driver_.WaitConnected(2s));
  // This frame is sent with no request pending, so it reaches the call loop as a stray before
  // anything was asked.
  ASSERT_TRUE(driver_.SendCallBytes(FakeDriver::Frame(stray)));
  EXPECT_FALSE(Call(Request(robot_ping::ForceFeedback)).has_value());
  // The id still comes back even though two ForceFeedback replies were read ahead of it.
  EXPECT_EQ(Id(), "arm-1");

  // Replies of types without a queue (a reply of length 0 is UNKNOWN) reach
  // nobody; the loop reads on for the reply in flight.
  MainArmRespMsg set_zero;
  set_zero.set_requesttype(robot_ping::SetZero);
  set_zero.set_success(true);
  // One raw reply carries three frames: an empty frame, a SetZero reply and finally the init
  // reply.
  driver_.PushReply(robot_ping::MainArmInit,
                    FakeReply::Raw(std::string(4, '\0') + FakeDriver::Frame(set_zero) +
                                   FakeDriver::Frame(FakeDriver::DefaultReply(robot_ping::MainArmInit))));
  const auto reply = Call(Request(robot_ping::MainArmInit));
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(Succeeded(reply, robot_ping::MainArmInit, true));
  // Skipping strays logs no error and leaves the session running.
  EXPECT_EQ(logs_.CountPrefix("ERROR"), 0) << logs_.All();
  EXPECT_FALSE(ctx_->Done());
}

const std::vector<robot_ping::MainArmClientRequestType> kAnsweredTypes = {
    robot_ping::GetMainArmId, robot_ping::PostJointAngle,    robot_ping::PostEnablePower,
    robot_ping::MainArmInit,  robot_ping::OpenForceFeedback, robot_ping::SyncTime};

MainArmRespMsg StrayFeedbackReply() {
  MainArmRespMsg stray;
  stray.set_requesttype(robot_ping::ForceFeedback);
  stray.set_success(true);
  return stray;
}

// A request too big for the socket buffers of a driver that reads nothing.
MainArmRequestMsg HugeJointAngle() {
  // 100000 angles make a request far larger than the shrunken send buffer.
  MainArmRequestMsg req = Request(robot_ping::PostJointAngle);
  for (int i = 0; i < 100000; ++i) req.mutable_angle()->add_angle(0.5);
  return req;
}

// The call socket's send buffer at its least, so a driver that reads nothing
// stalls a write at once.
void ShrinkSendBuffer(Conn& conn) {
  const int size = 4096;
  // The test stops here if the option cannot be set.
  ASSERT_EQ(setsockopt(conn.fd(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size), 0);
}

// The driver's time for a reply runs from the hand-over, so a call queued
// behind a slow one still gets all of it. A written request that gets no
// reply its requester takes loses the link: the requester fails at its
// deadline, and the link's report follows it.
TEST_F(LinkTest, AWrittenRequestIsAnsweredInTimeOrTheLinkIsLost) {
  struct Case {
    std::string name;
    MainArmRequestMsg request;
    std::function<void()> script;  // the driver's part, once the loop runs
    bool answered;
  };
  const std::vector<Case> cases = {
      {"answered in time after a long hand-over", Request(robot_ping::SyncTime),
       [this] {
         driver_.PushReply(robot_ping::MainArmInit, FakeReply::Default().After(200ms));
         driver_.PushReply(robot_ping::SyncTime, FakeReply::Default().After(200ms));
         ahead_ = std::thread([this] { EXPECT_TRUE(Call(Request(robot_ping::MainArmInit)).has_value()); });
         ASSERT_EQ(driver_.WaitForRequests(1, 2s).size(), 1u);
       },
       true},
      {"answered after its requester gave up", Request(robot_ping::PostJointAngle),
       [this] {
         // The reply comes at the deadline plus half of kReplyGrace, after the requester has
         // already failed.
         driver_.PushReply(robot_ping::PostJointAngle,
                           FakeReply::Default().After(deadline_ + kReplyGrace / 2));
       },
       false},
      {"never answered", Request(robot_ping::MainArmInit),
       [this] { driver_.SetReply(robot_ping::MainArmInit, FakeReply::None()); }, false},
      // Last: the driver sleeps on after the session.
      {"not taken by the driver", HugeJointAngle(),
       [this] {
         // With the send buffer shrunk, the force feedback still goes out, but the driver reads
         // nothing while it holds its delayed reply. The huge request written next therefore
         // stalls.
         ShrinkSendBuffer(*call_);
         driver_.PushReply(robot_ping::ForceFeedback,
                           FakeReply::Message(StrayFeedbackReply()).After(deadline_ + 2 * kReplyGrace));
         EXPECT_FALSE(Call(Request(robot_ping::ForceFeedback)).has_value());
         ASSERT_EQ(driver_.WaitForRequests(1, 2s).size(), 1u);
       },
       false},
  };
  for (const auto& c : cases) {
    const auto type = c.request.requesttype();
    const std::string name = EnumText(type);
    SCOPED_TRACE(c.name);
    NewSession();
    // A short deadline keeps each case fast, and without a state loop only the call socket carries
    // traffic.
    deadline_ = 300ms;
    Start(false);
    c.script();
    const auto start = Clock::now();
    const auto reply = Call(c.request);
    // failed measures how long the call itself took, whatever the outcome.
    const auto failed = Clock::now() - start;
    if (ahead_.joinable()) ahead_.join();
    if (c.answered) {
      EXPECT_TRUE(Succeeded(reply, type, true)) << logs_.All();
      EXPECT_GT(failed, deadline_) << "the call took no longer than one deadline in all";
      EXPECT_EQ(logs_.CountPrefix("ERROR"), 0) << logs_.All();
      EXPECT_FALSE(ctx_->Done());
      continue;
    }
    EXPECT_FALSE(reply.has_value());
    EXPECT_GE(failed, deadline_);
    // The requester fails at its own deadline, within a 150 ms window.
    EXPECT_LT(failed, deadline_ + 150ms);
    // Nothing is reported when the call returns, so the link's loss is reported only after the
    // requester has failed.
    EXPECT_EQ(sink_->errors.Size(), 0u) << "the loss was reported before the call's own failure";
    EXPECT_EQ(NextError(), "101300013 main arm socket disconnect");
    ExpectSessionEnds(1s);
    EXPECT_EQ(logs_.Count("ERROR main arm request " + name + " timed out after 300 ms"), 1) << logs_.All();
    EXPECT_EQ(logs_.Count("ERROR main arm request " + name + " got no reply within 300 ms"), 1);
    EXPECT_EQ(logs_.Count("ERROR ErrorCode: 101300013,main arm socket connect error"), 1);
    // At the end of the session every reply channel is closed, so later calls fail instead of
    // waiting.
    for (const auto& [type, chan] : respChans_) EXPECT_TRUE(chan->Closed());
    // A request after the session has ended yields an empty id.
    EXPECT_EQ(Id(), "");
  }
}

// While the loop waits for a silent driver, the hand-over of later requests,
// a force feedback's included, ends at their deadline too.
TEST_F(LinkTest, HandOverToABusyLoopEndsAtTheDeadline) {
  Start(false);
  driver_.SetReply(robot_ping::MainArmInit, FakeReply::None());
  // The unanswered init with a 10 s deadline keeps the loop waiting on the driver for the whole
  // test.
  std::thread silent([&] { EXPECT_FALSE(Call(Request(robot_ping::MainArmInit), 10s).has_value()); });
  ASSERT_EQ(driver_.WaitForRequests(1, 2s).size(), 1u);
  const auto start = Clock::now();
  EXPECT_EQ(Id(250ms), "");
  EXPECT_FALSE(Call(Request(robot_ping::ForceFeedback), 250ms).has_value());
  // Each of the two later calls fails at its own 250 ms deadline one after the other, so the total
  // falls between 500 and 700 ms.
  EXPECT_GE(Clock::now() - start, 500ms);
  EXPECT_LT(Clock::now() - start, 500ms + 200ms);
  EXPECT_EQ(logs_.Count("ERROR main arm request GetMainArmId timed out after 250 ms"), 1) << logs_.All();
  EXPECT_EQ(logs_.Count("ERROR main arm request ForceFeedback timed out after 250 ms"), 1);
  // Neither later request ever reached the driver.
  EXPECT_EQ(driver_.Requests().size(), 1u);
  ctx_->Cancel();
  // The cancel above is what ends the silent requester.
  silent.join();
}

// A reply of another type than the request in flight is that request's
// answer: the requester fails at once by its own test and can name the type.
TEST_F(LinkTest, WrongTypeReplyFailsTheCallAtOnce) {
  struct Case {
    robot_ping::MainArmClientRequestType request, reply;
    std::function<bool()> failed;  // the requester's own test
  };
  const std::vector<Case> cases = {
      {robot_ping::GetMainArmId, robot_ping::PostJointAngle, [this] { return Id().empty(); }},
      {robot_ping::OpenForceFeedback, robot_ping::PostEnablePower, [this] { return !SwitchFeedback(true); }},
      {robot_ping::PostJointAngle, robot_ping::GetMainArmId,
       [this] {
         // This requester returns the mismatched reply unchanged, so its test is that the reply
         // names GetMainArmId.
         const auto reply = Call(Request(robot_ping::PostJointAngle));
         return reply && reply->requesttype() == robot_ping::GetMainArmId;
       }},
      {robot_ping::MainArmInit, robot_ping::OpenForceFeedback,
       [this] {
         const auto reply = Call(Request(robot_ping::MainArmInit));
         // The mismatched reply does say success, but Succeeded rejects it because its type
         // differs from MainArmInit.
         return reply && reply->success() && !Succeeded(reply, robot_ping::MainArmInit, true);
       }},
  };
  Start(false);
  for (const auto& c : cases) {
    const std::string request = EnumText(c.request), reply = EnumText(c.reply);
    SCOPED_TRACE(request + " answered by " + reply);
    // One reply of the other type is queued for this request; the next one of the same type gets
    // the default.
    driver_.PushReply(c.request, FakeReply::Message(FakeDriver::DefaultReply(c.reply)));
    const auto start = Clock::now();
    EXPECT_TRUE(c.failed());
    // deadline_ is 5 s here, so a failure under 1 s shows the mismatch ended the call at once.
    EXPECT_LT(Clock::now() - start, 1s) << "the requester waited for its deadline";
    EXPECT_EQ(logs_.Count("ERROR main arm reply of type " + reply + " while " + request + " is in flight"), 1)
        << logs_.All();
    // A follow-up call of the same type is answered normally, so the link survives the mismatch.
    // For GetMainArmId that is checked by the Id call after the loop.
    EXPECT_TRUE(Succeeded(Call(Request(c.request)), c.request, true) ||
                c.request == robot_ping::GetMainArmId);
  }
  EXPECT_EQ(Id(), "arm-1");
  EXPECT_FALSE(ctx_->Done());
}

TEST(Succeeded, Table) {
  const auto reply = [](robot_ping::MainArmClientRequestType type, bool success, std::string error) {
    MainArmRespMsg m;
    m.set_requesttype(type);
    m.set_success(success);
    m.set_error(std::move(error));
    return std::optional<MainArmRespMsg>(m);
  };
  MainArmRespMsg id = FakeDriver::DefaultReply(robot_ping::GetMainArmId);
  struct Case {
    std::string name;
    std::optional<MainArmRespMsg> reply;
    bool need_empty_error;
    bool succeeded;
  };
  const std::vector<Case> cases = {
      {"success", reply(robot_ping::MainArmInit, true, ""), true, true},
      {"no reply", std::nullopt, false, false},
      {"success false", reply(robot_ping::MainArmInit, false, ""), false, false},
      {"success with an error", reply(robot_ping::MainArmInit, true, "fault"), true, false},
      {"error not looked at", reply(robot_ping::MainArmInit, true, "fault"), false, true},
      {"success of another type", reply(robot_ping::PostEnablePower, true, ""), false, false},
      {"an id body", id, false, false},
  };
  for (const auto& c : cases) {
    // A reply counts only when it exists, says success, has the requested type and, if asked for,
    // carries an empty error. The "error not looked at" case shows the error text is ignored when
    // need_empty_error is false.
    EXPECT_EQ(Succeeded(c.reply, robot_ping::MainArmInit, c.need_empty_error), c.succeeded) << c.name;
  }
}

TEST_F(LinkTest, RepliesInPiecesAreCompleted) {
  Start();
  MainArmRespMsg big = FakeDriver::DefaultReply(robot_ping::GetMainArmId);
  big.set_id(std::string(6000, 'a'));
  // The two pushed replies arrive split into timed pieces, the second carrying a 6000-byte id. The
  // third call falls back to the driver's default reply.
  driver_.PushReply(robot_ping::GetMainArmId, FakeReply::Default().InPieces(3, 15ms));
  driver_.PushReply(robot_ping::GetMainArmId, FakeReply::Message(big).InPieces(4000, 20ms));
  EXPECT_EQ(Id(), "arm-1");
  EXPECT_EQ(Id(), big.id());
  EXPECT_EQ(Id(), "arm-1");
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
    // With no reply bytes, the driver hangs up while the loop is idle.
    if (!c.reply) {
      driver_.CloseCall();
      std::this_thread::sleep_for(50ms);
      // The hang-up is noticed only when the loop next reads, which happens with the Id request
      // below.
      EXPECT_FALSE(ctx_->Done()) << "nothing happens before the next request";
    } else {
      driver_.PushReply(robot_ping::GetMainArmId, FakeReply::Raw(*c.reply));
      // The broken reply goes out, and the driver hangs up 30 ms after the request arrives.
      hangup = std::thread([&] {
        driver_.WaitForRequests(1, 2s);
        std::this_thread::sleep_for(30ms);
        driver_.CloseCall();
      });
    }
    EXPECT_EQ(Id(), "");
    if (hangup.joinable()) hangup.join();
    ExpectSessionEnds(2s);
    EXPECT_EQ(NextError(), "101300013 main arm socket disconnect");
    EXPECT_EQ(logs_.Count("ERROR ErrorCode: 101300013,main arm socket connect error"), 1) << logs_.All();
    EXPECT_EQ(logs_.Count("INFO connectMainArmDriverForCall cancel"), 1);
    for (const auto& [type, chan] : respChans_) EXPECT_TRUE(chan->Closed());
  }
}

TEST_F(LinkTest, RequestsFailAtOnceAfterTheCallLoopFinished) {
  Start(false);
  ASSERT_TRUE(driver_.WaitConnected(2s));
  driver_.CloseCall();
  EXPECT_EQ(Id(), "");
  ExpectSessionEnds(2s);

  const auto start = Clock::now();
  EXPECT_EQ(Id(), "");
  EXPECT_FALSE(SwitchFeedback(true));
  // Once the call loop is gone, requests fail at once instead of waiting out the 5 s deadline.
  EXPECT_LT(Clock::now() - start, 50ms);
}

TEST_F(LinkTest, CancellationEndsBothLoopsEvenDuringAReplyWait) {
  Start();
  driver_.SetReply(robot_ping::MainArmInit, FakeReply::None());
  std::thread requester([&] { EXPECT_FALSE(Call(Request(robot_ping::MainArmInit)).has_value()); });
  driver_.WaitForRequests(1, 2s);
  // The pause lets the call loop settle into waiting for the reply that never comes.
  std::this_thread::sleep_for(30ms);
  const auto start = Clock::now();
  ctx_->Cancel();
  requester.join();
  Join();
  EXPECT_LT(Clock::now() - start, 500ms);
  EXPECT_EQ(logs_.Count("INFO connectMainArmDriverForCall ctx done return"), 1) << logs_.All();
  EXPECT_EQ(logs_.Count("INFO connectMainArmDriverForStream ctx done return"), 1);
  EXPECT_EQ(logs_.Count("INFO connectMainArmDriverForStream cancel"), 1);
  // Cancellation is not a link loss, so no error is logged.
  EXPECT_EQ(logs_.CountPrefix("ERROR"), 0) << logs_.All();
}

// At a session's end the force feedback switch goes straight onto the call
// socket, also past a request the driver left unanswered; never after a
// write that stopped inside a frame, whose rest the driver still awaits.
TEST_F(LinkTest, ForceFeedbackSwitchIsWrittenStraightAtAFrameBoundary) {
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "after a write cut inside a frame" : "after an unanswered call");
    NewSession();
    Start(false);
    if (cut) {
      // The driver reads nothing for a while after the force feedback.
      ShrinkSendBuffer(*call_);
      // The driver holds its reply to the force feedback for 1 s and reads nothing meanwhile. The
      // huge request that follows is cut inside its frame.
      driver_.PushReply(robot_ping::ForceFeedback, FakeReply::Message(StrayFeedbackReply()).After(1s));
      EXPECT_FALSE(Call(Request(robot_ping::ForceFeedback)).has_value());
      ASSERT_EQ(driver_.WaitForRequests(1, 2s).size(), 1u);
      ahead_ = std::thread([this] { EXPECT_FALSE(Call(HugeJointAngle()).has_value()); });
    } else {
      driver_.SetReply(robot_ping::MainArmInit, FakeReply::None());
      ahead_ = std::thread([this] { EXPECT_FALSE(Call(Request(robot_ping::MainArmInit)).has_value()); });
      ASSERT_EQ(driver_.WaitForRequests(1, 2s).size(), 1u);
    }
    // The pause lets the request in flight reach the state the case needs before cancelling.
    std::this_thread::sleep_for(100ms);
    ctx_->Cancel();
    Join();
    // WriteCut reports whether the last write on the call socket stopped inside a frame.
    EXPECT_EQ(call_->WriteCut(), cut);

    const auto start = Clock::now();
    // The switch is written only at a frame boundary, and either way the call returns within 300
    // ms.
    EXPECT_EQ(WriteForceFeedbackSwitch(*call_, false, 200ms), !cut);
    EXPECT_LT(Clock::now() - start, 300ms);
    if (cut) {
      EXPECT_EQ(logs_.Count("ERROR call socket stopped in the middle of a frame, force feedback switch not "
                            "written"),
                1)
          << logs_.All();
      continue;
    }
    const auto got = driver_.WaitForRequests(2, 2s);
    ASSERT_EQ(got.size(), 2u);
    // The second request the driver sees is the switch, with the same bytes as the off request in
    // the first test.
    EXPECT_EQ(got[1].raw, std::string("\0\0\0\x04\x08\x06\x28\x00", 8));
    EXPECT_EQ(logs_.CountPrefix("INFO send open force feed back req: "), 1) << logs_.All();
  }
}

// The session's clean-up closes the sockets before it cancels: to a loop
// that waits on one, that is the end of the stream, as if the driver had hung up.
TEST_F(LinkTest, OurCloseOfASocketIsTheEndOfTheStream) {
  for (const bool call_socket : {true, false}) {
    SCOPED_TRACE(call_socket ? "call socket" : "state socket");
    NewSession();
    Start();
    // The first state log shows both loops are running before a socket is closed.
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
    // The two loops log this error with different spacing after the comma, so each is matched
    // exactly.
    const std::string code = call_socket ? "ErrorCode: 101300013,main arm" : "ErrorCode: 101300013, main arm";
    EXPECT_EQ(logs_.Count("ERROR decode main arm " + loop + " error: EOF\n"), 1) << logs_.All();
    EXPECT_EQ(logs_.Count("ERROR " + code + " socket connect error"), 1);
    EXPECT_EQ(NextError(), "101300013 main arm socket disconnect");
  }
}

TEST_F(LinkTest, SilentStateStreamEndsTheSessionWhateverErrTimesSays) {
  // A huge errTimes shows that silence is not counted against it.
  errTimes_ = 1000000;
  Start();
  ASSERT_TRUE(logs_.WaitFor("INFO recv states", 2s));
  driver_.PauseStates(true);
  const auto paused = Clock::now();
  ExpectSessionEnds(2s);
  // The session ends well under 500 ms after states stop.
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
  // A negative length on the state stream ends the session at once.
  ASSERT_TRUE(driver_.SendStateBytes(FakeDriver::LengthPrefix(-1)));
  ExpectSessionEnds(2s);
  EXPECT_EQ(NextError(), "101300013 main arm socket disconnect");
  EXPECT_EQ(logs_.Count("ERROR ErrorCode: 101300013, main arm socket connect error"), 1) << logs_.All();
}

TEST_F(LinkTest, UndecodableStatesAreCountedAndNeverApplied) {
  errTimes_ = 3;
  // Every regular state has power on, so seeing power off could only come from a bad frame being
  // applied.
  driver_.SetStates(States(true, true));
  Start();
  ASSERT_TRUE(logs_.WaitFor("INFO recv states", 2s));
  std::atomic<bool> stop{false}, power_lost{false};
  // The probe polls the stored state every millisecond to catch any moment it shows power off.
  std::thread probe([&] {
    while (!stop) {
      if (!sink_->MainArmState()->enablepower()) power_lost = true;
      std::this_thread::sleep_for(1ms);
    }
  });
  while (!sink_->MainArmState()->enablepower()) std::this_thread::sleep_for(1ms);
  power_lost = false;
  // The four body bytes are the same undecodable state as in the frame tests.
  const std::string bad = FakeDriver::LengthPrefix(4) + std::string("\x28\x00\x0a\xff", 4);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(driver_.SendStateBytes(bad));
    std::this_thread::sleep_for(60ms);
  }
  // Two bad frames stay below errTimes = 3; the third ends the session.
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
  // Seven bytes are the prefix plus three body bytes, so the loop's read deadline expires inside
  // the body.
  ASSERT_TRUE(driver_.SendStateBytes(frame.substr(0, 7)));
  ASSERT_TRUE(logs_.WaitFor("ERROR decode main arm states error: read ", 1s)) << logs_.All();
  ASSERT_TRUE(driver_.SendStateBytes(frame.substr(7)));
  // States resume once the completed frame is stored: the loop takes a frame
  // that is already waiting at once, so a later one would replace it at once.
  const auto end = Clock::now() + 90ms;
  while (sink_->MainArmState()->timestamp() != 777 && Clock::now() < end) {
    std::this_thread::sleep_for(1ms);
  }
  const int64_t stored = sink_->MainArmState()->timestamp();
  driver_.PauseStates(false);
  EXPECT_EQ(stored, 777);
  EXPECT_FALSE(ctx_->Done()) << logs_.All();
  // The cut frame causes exactly one read error, which it would not if the frame were dropped and
  // resynchronised.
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
  // States that resume afterwards carry the same final timestamp, so they cannot move the stored
  // one away from the burst's last.
  driver_.SetStates(States(true, false, 1000 + kBurst));
  const auto start = Clock::now();
  ASSERT_TRUE(driver_.SendStateBytes(burst));
  driver_.PauseStates(false);
  while (sink_->MainArmState()->timestamp() != 1000 + kBurst && Clock::now() < start + 2s) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(sink_->MainArmState()->timestamp(), 1000 + kBurst);
  // One pause per frame would take about 800 ms; draining waiting frames at once stays under 400
  // ms.
  EXPECT_LT(Clock::now() - start, 400ms);
  EXPECT_FALSE(ctx_->Done()) << logs_.All();
}

// counts is the expected result of GripChangeCounts: true only when the grip differs, power is
// unchanged and changes are passed on.
struct GripCase {
  std::string name;
  bool stored_grip, stored_power;
  bool grip, power;
  bool passed_on;  // whether the session passes grip changes on now
  bool counts;
};

const std::vector<GripCase>& GripCases() {
  static const std::vector<GripCase> cases = {
      {"same grip", true, false, true, false, true, false},
      {"released", true, false, false, false, true, true},
      {"pressed", false, true, true, true, true, true},
      {"power changes too", true, false, false, true, true, false},
      {"released, not passed on", true, false, false, false, false, false},
      {"pressed, not passed on", false, true, true, true, false, false},
      {"power changes too, not passed on", true, false, false, true, false, false},
  };
  return cases;
}

TEST(GripChangeCounts, Table) {
  for (const auto& c : GripCases()) {
    // The new state goes first and the stored state second.
    EXPECT_EQ(GripChangeCounts(States(c.grip, c.power), States(c.stored_grip, c.stored_power), c.passed_on),
              c.counts)
        << c.name;
  }
}

TEST_F(LinkTest, GripChangesInTheStateLoop) {
  for (const auto& c : GripCases()) {
    SCOPED_TRACE(c.name);
    NewSession();
    // Timestamp 1 marks the stored state, so the single frame's timestamp 2 shows when the loop
    // has handled it.
    sink_->StoreMainArmState(States(c.stored_grip, c.stored_power, 1));
    sink_->passOn = c.passed_on;
    // One state only: the next one would be judged against this one.
    driver_.PauseStates(true);
    Start(true, [&] { ASSERT_TRUE(driver_.SendStateBytes(FakeDriver::Frame(States(c.grip, c.power, 2)))); });
    const auto end = Clock::now() + 2s;
    while (sink_->MainArmState()->timestamp() != 2 && Clock::now() < end) std::this_thread::sleep_for(1ms);
    const auto stored = sink_->MainArmState();
    ASSERT_EQ(stored->timestamp(), 2);
    // The sink's grip signal follows the new state in every case.
    EXPECT_EQ(sink_->gripSignal.load(), c.grip);
    // The stored grip changes only when the change counts; power always takes the new value.
    EXPECT_EQ(stored->gripsignal(), c.counts ? c.grip : c.stored_grip);
    EXPECT_EQ(stored->enablepower(), c.power);
    const auto sent = driver_.Requests();
    if (c.counts) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].msg.requesttype(), robot_ping::PostEnablePower);
      // The request body must be the enablePower member, set to the new grip.
      EXPECT_EQ(sent[0].msg.RequestBody_case(), MainArmRequestMsg::kEnablePower);
      EXPECT_EQ(sent[0].msg.enablepower(), c.grip);
      EXPECT_EQ(logs_.Count(Sprintf("INFO grip signal change, grip signal is %v", c.grip)), 1) << logs_.All();
    } else {
      EXPECT_EQ(sent.size(), 0u);
    }
  }
}

// Whatever way the enable power fails, the state loop reports it within the
// call's deadline and stores the new grip all the same; a request left
// unanswered then loses the link.
TEST_F(LinkTest, FailedEnablePowerIsReportedAndTheGripStillStored) {
  MainArmRespMsg refused = FakeDriver::DefaultReply(robot_ping::PostEnablePower);
  refused.set_error("motor fault");  // success with an error text is a failure too
  MainArmRespMsg other_type = FakeDriver::DefaultReply(robot_ping::OpenForceFeedback);
  struct Case {
    std::string name;
    FakeReply reply;
    std::string logged;  // besides the failure itself
    std::string error;   // the failure's error text
    bool linkLost = false;
  };
  const std::vector<Case> cases = {
      {"refused", FakeReply::Message(refused), "", "motor fault"},
      {"success of another type", FakeReply::Message(other_type),
       "ERROR main arm reply of type OpenForceFeedback while PostEnablePower is in flight", ""},
      {"never answered", FakeReply::None(), "ERROR main arm request PostEnablePower timed out after 250 ms",
       "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewSession();
    deadline_ = 250ms;
    // The sink starts with grip on and power off, so states with grip off are a release that
    // counts and triggers one PostEnablePower(false).
    sink_->passOn = true;
    driver_.SetReply(robot_ping::PostEnablePower, c.reply);
    driver_.SetStates(States(false, false, 9));
    Start();
    ASSERT_EQ(driver_.WaitForRequests(1, 2s).size(), 1u);
    const auto sent = Clock::now();
    EXPECT_EQ(NextError(), "101300014 set grip false");
    // The failure is reported within the call's deadline plus 150 ms, whichever way it failed.
    EXPECT_LT(Clock::now() - sent, deadline_ + 150ms);
    // The logged failure ends with the reply's error text, which is empty in the other two cases.
    EXPECT_EQ(logs_.Count("ERROR ErrorCode: 101300014, set grip false, error " + c.error), 1) << logs_.All();
    if (!c.logged.empty()) {
      EXPECT_EQ(logs_.Count(c.logged), 1) << logs_.All();
    }
    const auto end = Clock::now() + 2s;
    while (sink_->MainArmState()->timestamp() != 9 && Clock::now() < end) {
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(sink_->MainArmState()->timestamp(), 9);
    EXPECT_FALSE(sink_->MainArmState()->gripsignal());
    EXPECT_EQ(driver_.Requests().size(), 1u);
    if (c.linkLost) {
      EXPECT_EQ(NextError(), "101300013 main arm socket disconnect");
      ExpectSessionEnds(1s);
    } else {
      EXPECT_FALSE(ctx_->Done());
    }
    // The driver outlives each session, so its reply is restored for the next case.
    driver_.SetReply(robot_ping::PostEnablePower, FakeReply::Default());
  }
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
    // The port is the text after the last colon; the probe driver is destroyed at the end of the
    // block, freeing it.
    port = static_cast<uint16_t>(std::stoi(probe.CallAddress().substr(probe.CallAddress().rfind(':') + 1)));
  }
  std::string err;
  const std::string refused = "127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(DialMainArmDriver(refused, &err), nullptr);
  // A refused connection's error names the full address.
  EXPECT_EQ(err, "dial tcp " + refused + ": connect: connection refused");
  EXPECT_EQ(DialMainArmDriver("127.0.0.1", &err), nullptr);
  EXPECT_EQ(err, "dial tcp: address 127.0.0.1: missing port in address");
  EXPECT_EQ(DialMainArmDriver("nosuchhost.invalid:9000", &err), nullptr);
  EXPECT_EQ(err.rfind("dial tcp: lookup nosuchhost.invalid: ", 0), 0u) << err;  // names the host alone

  FakeDriver driver;
  const auto conn = DialMainArmDriver("localhost:" + driver.CallAddress().substr(10), &err);
  ASSERT_NE(conn, nullptr) << err;
  // An empty return shows the new connection can write.
  EXPECT_EQ(conn->Write("x"), "");
}

}  // namespace
}  // namespace teleop::mainarm
