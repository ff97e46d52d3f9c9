// The page's queue when the page reads too slowly: which message gives way
// (only one that a newer one supersedes; never an answer), and that messages
// leave in the order they were pushed.

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "session/session.h"
#include "util/chan_probe.h"

namespace teleop::session {
namespace {

using namespace std::chrono_literals;

Rsp Report(int n, std::string key) {
  Rsp r;
  r.data.task_state = static_cast<arm_control::TaskState>(n);
  r.state_key = std::move(key);
  return r;
}

Rsp Error(const std::string& text, const std::string& code = "") {
  Rsp r;
  r.data.abnormal_message.emplace().set_error_massage(text);
  r.data.abnormal_message->set_error_code(code);
  return r;
}

Rsp Answer(const std::string& name) {
  Rsp r;
  r.data.main_arm_id = name;
  return r;
}

// What the queue holds, oldest first: "r<n>" for reports, "[code:]text" for
// errors, the name for answers.
std::vector<std::string> Contents(RspChan& q) {
  std::vector<std::string> out;
  while (auto r = q.TryRecv()) {
    if (r->state_key) {
      out.push_back("r" + std::to_string(r->data.task_state));
    } else if (const auto& ab = r->data.abnormal_message) {
      out.push_back(ab->error_code().empty() ? ab->error_massage()
                                             : ab->error_code() + ":" + ab->error_massage());
    } else {
      out.push_back(r->data.main_arm_id);
    }
  }
  return out;
}

TEST(PagePush, FullQueueGivesUpOnlySupersededMessagesAndKeepsTheOrder) {
  SharedState state;
  Engine engine{state, {}, {}};
  Session s(engine);
  s.chans.wsRspChan = std::make_shared<RspChan>(4);
  RspChan& q = *s.chans.wsRspChan;

  // A newer report drops the oldest one it supersedes: same abnormal message
  // (none for plain reports), never one that carries another.
  for (Rsp r : {Error("e1"), Report(1, ""), Report(2, "jam"), Report(3, "")}) s.Push(std::move(r));
  s.Push(Report(4, ""));
  s.Push(Report(5, "jam"));
  // An error takes the place of a report that a newer one in the queue supersedes.
  s.Push(Error("e2"));
  EXPECT_THAT(Contents(q), ::testing::ElementsAre("e1", "r4", "r5", "e2"));
  EXPECT_EQ(s.pageDrops.Total(), 3);

  // Nothing can give way: a plain report is dropped itself, one with an
  // abnormal message of its own waits for the page to take something.
  for (Rsp r : {Error("e3"), Report(6, "jam"), Error("e4"), Error("e5")}) s.Push(std::move(r));
  s.Push(Report(7, ""));
  EXPECT_EQ(s.pageDrops.Total(), 4);
  std::atomic<bool> pushed{false};
  std::thread waiting([&] {
    s.Push(Report(8, "other"));
    pushed = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(pushed);
  ASSERT_TRUE(q.TryRecv());  // the page takes e3
  waiting.join();
  EXPECT_THAT(Contents(q), ::testing::ElementsAre("r6", "e4", "e5", "r8"));
  EXPECT_EQ(s.pageDrops.Total(), 4);

  // No push overtakes one that waits, and one that waits drops nothing: a
  // report behind a waiting error waits too, though its key's older report
  // is queued; without an abnormal message it gives way itself.
  for (Rsp r : {Error("e11"), Report(9, "jam"), Error("e12"), Error("e13")}) s.Push(std::move(r));
  std::atomic<bool> first{false}, second{false};
  std::thread waitingError([&] {
    s.Push(Error("e14"));
    first = true;
  });
  ASSERT_TRUE(util::testing::SenderWaits(q, 1s));
  std::thread waitingReport([&] {
    s.Push(Report(10, "jam"));
    second = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(first);
  EXPECT_FALSE(second);
  s.Push(Report(11, ""));
  ASSERT_TRUE(q.TryRecv());  // the page takes e11: e14 goes in
  waitingError.join();
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(second);
  ASSERT_TRUE(q.TryRecv());  // the page takes r9: r10 goes in
  waitingReport.join();
  EXPECT_THAT(Contents(q), ::testing::ElementsAre("e12", "e13", "e14", "r10"));
  EXPECT_EQ(s.pageDrops.Total(), 5);

  // An error gives way to its repeat (the same code and text), an answer
  // never: with nothing else to give way a plain report is dropped.
  for (Rsp r : {Error("e15", "1"), Error("e15", "2"), Answer("a1"), Error("e15", "1")}) s.Push(std::move(r));
  s.Push(Answer("a2"));
  s.Push(Error("e15", "2"));
  s.Push(Report(12, ""));
  EXPECT_THAT(Contents(q), ::testing::ElementsAre("a1", "1:e15", "a2", "2:e15"));
  EXPECT_EQ(s.pageDrops.Total(), 8);

  // A push that waits gives up when the session ends, and drops nothing
  // before: the repeat of a queued error, behind an answer that waits, leaves
  // the older copy for the page.
  for (Rsp r : {Error("e6"), Error("e7"), Error("e8"), Error("e9")}) s.Push(std::move(r));
  std::thread answer([&] { s.Push(Answer("a3")); });
  ASSERT_TRUE(util::testing::SenderWaits(q, 1s));
  std::thread cancel([&] {
    std::this_thread::sleep_for(50ms);
    s.ctx->Cancel();
  });
  s.Push(Error("e7"));
  cancel.join();
  answer.join();
  EXPECT_THAT(Contents(q), ::testing::ElementsAre("e6", "e7", "e8", "e9"));
  EXPECT_EQ(s.pageDrops.Total(), 8);
}

}  // namespace
}  // namespace teleop::session
