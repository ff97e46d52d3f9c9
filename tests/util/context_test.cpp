/*
 * Checks Context: a cancel wakes waits and runs each registered callback once, a callback added
 * after the cancel runs at once, a removed callback never runs, and removing one that is still
 * running waits for it to finish. Child contexts come from WithParent on a shared_ptr parent and
 * follow only that parent's cancel.
 */
#include "util/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace teleop::util {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancelIsSeenByEveryWaitAndFiresOnce) {
  Context ctx;
  EXPECT_FALSE(ctx.Done());
  // Without a cancel, WaitFor returns false once its time has passed.
  EXPECT_FALSE(ctx.WaitFor(20ms));

  int calls = 0;
  ctx.OnCancel([&] { ++calls; });
  std::thread canceller([&] {
    std::this_thread::sleep_for(20ms);
    ctx.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ctx.WaitFor(5s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  canceller.join();
  ctx.Wait();
  EXPECT_TRUE(ctx.Done());

  ctx.Cancel();
  // The second Cancel does not run the callback again.
  EXPECT_EQ(calls, 1);
}

TEST(Context, CallbacksAfterCancelRunAtOnceAndRemovedOnesNever) {
  Context ctx;
  int removed = 0;
  const auto id = ctx.OnCancel([&] { ++removed; });
  ctx.RemoveCallback(id);
  {
    int scoped = 0;
    // The guard removes its callback when it leaves the scope.
    CancelCallback guard(ctx, [&] { ++scoped; });
  }  // guard removed before the cancel, so `scoped` is never touched
  ctx.Cancel();
  EXPECT_EQ(removed, 0);

  int late = 0;
  // On a cancelled context, OnCancel runs the callback before it returns and gives back id 0.
  EXPECT_EQ(ctx.OnCancel([&] { ++late; }), 0u);
  EXPECT_EQ(late, 1);
}

TEST(Context, RemovingARunningCallbackWaitsForIt) {
  Context ctx;
  std::atomic<bool> started{false}, finished{false};
  const auto id = ctx.OnCancel([&] {
    started = true;
    std::this_thread::sleep_for(50ms);
    finished = true;
  });
  std::thread canceller([&] { ctx.Cancel(); });
  while (!started) std::this_thread::yield();
  // The callback is already running here, so RemoveCallback returns only after it has finished.
  ctx.RemoveCallback(id);
  EXPECT_TRUE(finished);
  canceller.join();
}

TEST(Context, ChildFollowsParentButNotTheOtherWay) {
  auto parent = std::make_shared<Context>();
  auto child = Context::WithParent(parent);
  auto other = Context::WithParent(parent);
  // Cancelling one child reaches neither the parent nor its sibling.
  other->Cancel();
  EXPECT_FALSE(parent->Done());
  EXPECT_FALSE(child->Done());
  parent->Cancel();
  EXPECT_TRUE(child->Done());

  // A child made after the parent's cancel starts out done.
  auto late_child = Context::WithParent(parent);
  EXPECT_TRUE(late_child->Done());
}

TEST(Context, ChildDestroyedBeforeParentCancel) {
  auto parent = std::make_shared<Context>();
  { auto child = Context::WithParent(parent); }
  parent->Cancel();  // must not touch the destroyed child
  EXPECT_TRUE(parent->Done());
}

}  // namespace
}  // namespace teleop::util
