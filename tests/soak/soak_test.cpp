// Many whole sessions in a row against the fakes: each is admitted, carries
// some traffic both ways and ends one of three ways, and the process holds no
// more threads, descriptors or memory at the end than after the first ten
// (gRPC's executor and timer pools aside: the library keeps them, up to a
// fixed size).
// SOAK_SESSIONS sets the number of sessions (200 by default).

#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>

#include "process_figures.h"
#include "session/command_fixture.h"
#include "session/command_table.h"

namespace teleop::session::testing {
namespace {

using soak::ProcessFigures;
using Clock = std::chrono::steady_clock;

constexpr int kBaselineSession = 10;
// Allocator noise: glibc keeps freed pages of its arenas and heap.
constexpr long kRssToleranceKib = 4 * 1024;
// Memory in use may still grow by what the threads the executor adds cache
// (about 30 KiB each) and by record buffers reaching their largest size; a
// leak of 5 KiB a session goes past it within 200 sessions.
constexpr long kHeapToleranceKib = 1024;

enum class Ending { kEndCommand, kPageClosed, kDriverDropped };

const char* Name(Ending e) {
  switch (e) {
    case Ending::kEndCommand:
      return "end command";
    case Ending::kPageClosed:
      return "page closed";
    case Ending::kDriverDropped:
      return "driver dropped";
  }
  return "";
}

int Sessions() {
  const char* env = std::getenv("SOAK_SESSIONS");
  const int n = env != nullptr ? std::atoi(env) : 200;
  return n > kBaselineSession ? n : kBaselineSession + 1;
}

// Figures once threads and descriptors have stayed the same for a second
// (gRPC's and the server's threads end a little after their calls).
ProcessFigures Settled(std::chrono::milliseconds cap = 10s) {
  ProcessFigures last = soak::ReadProcessFigures();
  int same = 0;
  for (const auto end = Clock::now() + cap; same < 10 && Clock::now() < end;) {
    std::this_thread::sleep_for(100ms);
    const ProcessFigures now = soak::ReadProcessFigures();
    same = now.threads == last.threads && now.fds == last.fds ? same + 1 : 0;
    last = now;
  }
  return last;
}

// Waits until threads (the library's pools aside) and descriptors are back to the
// baseline's.
ProcessFigures BackTo(const ProcessFigures& base, std::chrono::milliseconds cap = 10s) {
  ProcessFigures now = soak::ReadProcessFigures();
  for (const auto end = Clock::now() + cap;
       (now.own_threads() > base.own_threads() || now.fds > base.fds) && Clock::now() < end;) {
    std::this_thread::sleep_for(100ms);
    now = soak::ReadProcessFigures();
  }
  return now;
}

void Print(int session, const ProcessFigures& f, Clock::time_point start) {
  std::printf("session %3d: threads %3d (executor %2d)  fds %3d  rss %6.1f MiB  heap %5ld KiB  (%.0f s)\n",
              session, f.threads, f.executor_threads, f.fds, static_cast<double>(f.rss_kib) / 1024.0,
              f.heap_kib, std::chrono::duration<double>(Clock::now() - start).count());
  std::fflush(stdout);
}

class SoakTest : public CommandTest {
 protected:
  // Each session is opened by the loop, not by the fixture.
  void SetUp() override { TeleControlTest::SetUp(); }

  // One session from admission to the end of its clean-up.
  void RunSession(int n, Ending ending) {
    SCOPED_TRACE(::testing::Message() << "session " << n << ", " << Name(ending));
    Open();
    if (HasFatalFailure()) return;
    ASSERT_EQ(driver_.WaitForRequests(4, 5s).size(), 4u) << logs_.All();

    // Commands the cloud acknowledges: each holds the handler until its ack
    // (or kAckWait seconds), so the probe's answer comes sooner only when
    // every one was acknowledged.
    const auto sent = Clock::now();
    for (const char* word : {"lower_hook", "open_air_valve", "close_air_valve"}) Cmd(word);
    EXPECT_THAT(Texts(UntilProbe()), ::testing::IsEmpty());
    EXPECT_LT(Clock::now() - sent, std::chrono::seconds(kAckWait));
    for (auto type : {arm_control::lower_hook, arm_control::open_air_valve, arm_control::close_air_valve}) {
      EXPECT_EQ(cloud_.ArmMessages(type).size(), 1u) << type;
    }

    // The driver's state frames reach the session.
    robot_ping::MainArmStates main;
    main.set_gripsignal(true);
    main.set_timestamp(1000 + n);
    driver_.SetStates(main);
    EXPECT_TRUE(Eventually([&] { return state_.mainArmTaskState.Load()->timestamp() == 1000 + n; }));

    // Cloud state reports reach the page.
    for (int i = 0; i < 3; ++i) {
      ASSERT_GT(cloud_.PushState(SlaveState(arm_control::unknow_control_state, {0, 0, 0, 0, 0, 0})), 0);
      const Json msg = Next();
      ASSERT_TRUE(msg.is_object()) << "no state report on the page";
      EXPECT_TRUE(msg["data"]["abnormal_message"].is_null()) << msg.dump();
    }

    // The periodic tasks: a keep-alive and a heartbeat (the first ones go
    // out a period after the start).
    EXPECT_TRUE(cloud_.WaitForKeepAlives(1, 5s));
    EXPECT_TRUE(cloud_.WaitForArmMessages(arm_control::heart_beat, 1, 5s));

    switch (ending) {
      case Ending::kEndCommand:
        Cmd("end");
        EXPECT_TRUE(Closed(*page_));
        break;
      case Ending::kPageClosed:
        EXPECT_EQ(page_->Close(15s), "");
        break;
      case Ending::kDriverDropped:
        driver_.CloseStream();
        EXPECT_FALSE(NextCoded("101300013").is_null()) << logs_.All();
        Cmd("heart");
        EXPECT_TRUE(Closed(*page_));
        break;
    }
    ASSERT_TRUE(SessionEnded()) << logs_.All();
    EXPECT_TRUE(driver_.WaitDisconnected(5s));
    EXPECT_TRUE(cloud_.WaitUntil(
        [&] { return cloud_.ArmStreams().open() == 0 && cloud_.KeepAliveStreams().open() == 0; }, 5s));
    EXPECT_GE(cloud_.CloseSessionRequests().size(), 1u);

    // The recorders start empty for the next session, so they do not grow.
    page_.reset();
    cloud_.ClearRecords();
    driver_.ClearRequests();
    logs_.Clear();
  }
};

TEST_F(SoakTest, SessionsInARowHoldNoMoreThanTheFirstTen) {
  const int sessions = Sessions();
  const Ending endings[] = {Ending::kEndCommand, Ending::kPageClosed, Ending::kDriverDropped};
  const auto start = Clock::now();
  ProcessFigures base;
  std::string base_names;
  for (int n = 1; n <= sessions; ++n) {
    RunSession(n, endings[(n - 1) % 3]);
    if (HasFailure()) {
      std::printf("soak: session %d of %d failed\n", n, sessions);
      return;
    }
    if (n == 1 || n % 10 == 0 || n == sessions) {
      const ProcessFigures f = Settled();
      if (n == kBaselineSession) {
        base = f;
        base_names = soak::ThreadNames();
      }
      Print(n, f, start);
    }
  }
  const ProcessFigures last = BackTo(base);
  EXPECT_LE(last.own_threads(), base.own_threads()) << "after session " << kBaselineSession << ": "
                                                    << base_names << "\nat the end: " << soak::ThreadNames();
  EXPECT_LE(last.executor_threads, soak::ExecutorCap());
  EXPECT_LE(last.timer_threads, soak::kTimerCap);
  EXPECT_LE(last.fds, base.fds);
  EXPECT_LE(last.rss_kib, base.rss_kib + kRssToleranceKib);
  EXPECT_LE(last.heap_kib, base.heap_kib + kHeapToleranceKib);
  std::printf(
      "soak: %d sessions in %.0f s; after session %d: threads %d (executor %d), fds %d, rss %.1f MiB, "
      "heap %ld KiB; at the end: threads %d (executor %d), fds %d, rss %.1f MiB, heap %ld KiB\n",
      sessions, std::chrono::duration<double>(Clock::now() - start).count(), kBaselineSession, base.threads,
      base.executor_threads, base.fds, static_cast<double>(base.rss_kib) / 1024.0, base.heap_kib,
      last.threads, last.executor_threads, last.fds, static_cast<double>(last.rss_kib) / 1024.0,
      last.heap_kib);
}

}  // namespace
}  // namespace teleop::session::testing
