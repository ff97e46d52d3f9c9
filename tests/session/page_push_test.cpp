// The page's queue when the page reads too slowly: which message gives way,
// and that errors and reports carrying their own abnormal message never do.

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "session/session.h"

namespace teleop::session {
namespace {

using namespace std::chrono_literals;

Rsp Report(int n, std::string key) {
  Rsp r;
  r.data.task_state = static_cast<arm_control::TaskState>(n);
  r.state_key = std::move(key);
  return r;
}

Rsp Error(const std::string& text) {
  Rsp r;
  r.data.abnormal_message.emplace().set_error_massage(text);
  return r;
}

// What the queue holds, oldest first: "r<n>" for reports, the text for errors.
std::vector<std::string> Contents(RspChan& q) {
  std::vector<std::string> out;
  while (auto r = q.TryRecv()) {
    out.push_back(r->state_key ? "r" + std::to_string(r->data.task_state)
                               : r->data.abnormal_message->error_massage());
  }
  return out;
}

TEST(PagePush, FullQueueGivesUpOnlySupersededReports) {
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
  EXPECT_EQ(s.droppedReports.load(), 3);

  // Nothing can give way: a plain report is dropped itself, one with an
  // abnormal message of its own waits for the page to take something.
  for (Rsp r : {Error("e3"), Report(6, "jam"), Error("e4"), Error("e5")}) s.Push(std::move(r));
  s.Push(Report(7, ""));
  EXPECT_EQ(s.droppedReports.load(), 4);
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
  EXPECT_EQ(s.droppedReports.load(), 4);

  // A push that waits gives up when the session ends.
  for (Rsp r : {Error("e6"), Error("e7"), Error("e8"), Error("e9")}) s.Push(std::move(r));
  std::thread cancel([&] {
    std::this_thread::sleep_for(50ms);
    s.ctx->Cancel();
  });
  s.Push(Error("e10"));
  cancel.join();
  EXPECT_THAT(Contents(q), ::testing::ElementsAre("e6", "e7", "e8", "e9"));
}

}  // namespace
}  // namespace teleop::session
