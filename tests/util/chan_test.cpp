/*
 * Checks Chan's contract through its public calls: an unbuffered send finishes only when a
 * receiver takes the item, a buffered one keeps order and blocks when full, a dropping send never
 * lets an item overtake a waiting sender, and Close, Context cancellation and time limits end
 * waits. Tests that need a blocked party start a thread and let it settle with a short sleep, or
 * poll SenderWaits, before acting. The last test checks that each item arrives exactly once under
 * many producers and consumers. Each test owns its channels and shares nothing with the others.
 */
#include "util/chan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "util/chan_probe.h"

namespace teleop::util {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Chan, UnbufferedSendCompletesOnlyWhenTaken) {
  Chan<int> ch;
  // With no receiver waiting, an unbuffered channel cannot hand the item over, so TrySend refuses
  // at once and SendFor gives up after its 20 ms.
  EXPECT_EQ(ch.TrySend(1), ChanStatus::kWouldBlock);
  EXPECT_EQ(ch.SendFor(2, 20ms), ChanStatus::kTimeout);
  // Neither item stayed behind.
  EXPECT_EQ(ch.TryRecv().status, ChanStatus::kWouldBlock);

  std::atomic<bool> sent{false};
  std::thread sender([&] {
    EXPECT_EQ(ch.Send(3), ChanStatus::kOk);
    sent = true;
  });
  // The 30 ms gives the sender time to reach Send; `sent` still false shows it stays blocked until
  // the Recv below takes the item.
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(sent);
  auto got = ch.Recv();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 3);
  sender.join();
  EXPECT_TRUE(sent);
}

TEST(Chan, UnbufferedTrySendReachesAWaitingReceiver) {
  Chan<std::string> ch;
  std::thread receiver([&] {
    auto got = ch.RecvFor(5s);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "x");
  });
  ChanStatus st = ChanStatus::kWouldBlock;
  // The receiver thread may not be waiting yet, so TrySend is retried every 2 ms for up to 500
  // tries, about a second in all.
  for (int i = 0; i < 500 && st == ChanStatus::kWouldBlock; ++i) {
    st = ch.TrySend("x");
    if (st == ChanStatus::kWouldBlock) std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(st, ChanStatus::kOk);
  receiver.join();
}

TEST(Chan, BufferedKeepsOrderAndBlocksWhenFull) {
  Chan<int> ch(2);
  EXPECT_EQ(ch.Send(1), ChanStatus::kOk);
  EXPECT_EQ(ch.TrySend(2), ChanStatus::kOk);
  EXPECT_EQ(ch.TrySend(3), ChanStatus::kWouldBlock);
  EXPECT_EQ(ch.Size(), 2u);

  // The buffer holds 1 and 2, so this Send blocks; the 20 ms sleep lets it start waiting, and 4 is
  // placed only once the first Recv frees a slot, which keeps it behind 1 and 2.
  std::thread sender([&] { EXPECT_EQ(ch.Send(4), ChanStatus::kOk); });
  std::this_thread::sleep_for(20ms);
  std::vector<int> got;
  for (int i = 0; i < 3; ++i) got.push_back(*ch.Recv());
  sender.join();
  EXPECT_EQ(got, (std::vector<int>{1, 2, 4}));
  // The refused 3 never entered, so three receives leave the buffer empty.
  EXPECT_EQ(ch.TryRecv().status, ChanStatus::kWouldBlock);
}

// An item that gives way makes room for the new one, or, when senders wait
// for room, for the oldest of them: a drop never lets an item overtake.
TEST(Chan, TrySendDroppingNeverOvertakesAWaitingSender) {
  Chan<int> ch(3);
  using Buf = std::deque<int>;
  // The pick gets the buffer and whether a sender waits for room; here it names the first odd
  // item, or none.
  const auto odd = [](const Buf& b, bool) -> std::optional<Buf::const_iterator> {
    const auto it = std::find_if(b.begin(), b.end(), [](int v) { return v % 2 == 1; });
    if (it == b.end()) return std::nullopt;
    return it;
  };
  for (int v : {1, 2, 3}) ASSERT_EQ(ch.Send(v), ChanStatus::kOk);
  bool dropped = false;
  int item = 4;
  // The buffer is 1, 2, 3 and full: the pick names 1, which is removed, and 4 goes in, giving 2,
  // 3, 4.
  EXPECT_EQ(ch.TrySendDropping(item, odd, &dropped), ChanStatus::kOk);  // 1 gives way
  EXPECT_TRUE(dropped);

  std::thread sender([&] { EXPECT_EQ(ch.SendFor(6, 5s), ChanStatus::kOk); });
  ASSERT_TRUE(testing::SenderWaits(ch, 5s));  // the pick is told when a sender waits for room
  item = 8;
  // Now 6 waits for room, so the dropped 3 makes room for 6, not for 8: the call reports
  // kWouldBlock and leaves `item` as 8, and the buffer becomes 2, 4, 6.
  EXPECT_EQ(ch.TrySendDropping(item, odd, &dropped), ChanStatus::kWouldBlock);  // 3 gives way to 6
  EXPECT_TRUE(dropped);
  EXPECT_EQ(item, 8);
  sender.join();
  item = 10;
  // With the buffer at 2, 4, 6 there is no odd item, so the pick returns none and nothing is
  // dropped.
  EXPECT_EQ(ch.TrySendDropping(item, odd, &dropped), ChanStatus::kWouldBlock);  // nothing gives way
  EXPECT_FALSE(dropped);
  std::vector<int> got;
  while (auto v = ch.TryRecv()) got.push_back(*v);
  EXPECT_EQ(got, (std::vector<int>{2, 4, 6}));
}

TEST(Chan, CloseWakesEveryWaiterAndDrainsTheBuffer) {
  Chan<int> unbuffered;
  Chan<int> full(1);
  ASSERT_EQ(full.Send(7), ChanStatus::kOk);
  // The 20 ms sleep lets both threads block, one on an empty unbuffered channel and one on a full
  // buffer, before the closes wake them.
  std::thread receiver([&] { EXPECT_EQ(unbuffered.Recv().status, ChanStatus::kClosed); });
  std::thread sender([&] { EXPECT_EQ(full.Send(8), ChanStatus::kClosed); });
  std::this_thread::sleep_for(20ms);
  unbuffered.Close();
  full.Close();
  receiver.join();
  sender.join();

  EXPECT_TRUE(full.Closed());
  // Closing keeps what is buffered: 7 is still received, and only then does Recv report kClosed.
  auto first = full.Recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 7);
  EXPECT_EQ(full.Recv().status, ChanStatus::kClosed);
  EXPECT_EQ(full.Send(9), ChanStatus::kClosed);
  EXPECT_EQ(unbuffered.TrySend(1), ChanStatus::kClosed);
}

TEST(Chan, CancellationEndsWaitsAndWithdrawsTheItem) {
  Chan<int> ch;
  Context ctx;
  std::thread canceller([&] {
    std::this_thread::sleep_for(20ms);
    ctx.Cancel();
  });
  const auto start = Clock::now();
  // No receiver ever comes, so the Send waits until the cancel at about 20 ms; the 2 s bound shows
  // it did not wait for anything else.
  EXPECT_EQ(ch.Send(1, ctx), ChanStatus::kCancelled);
  EXPECT_LT(Clock::now() - start, 2s);
  canceller.join();
  // The cancelled item was withdrawn, not left for a later receiver.
  EXPECT_EQ(ch.TryRecv().status, ChanStatus::kWouldBlock);

  // A fired cancellation ends a call at once, even a receive with a time limit.
  EXPECT_EQ(ch.RecvFor(5s, ctx).status, ChanStatus::kCancelled);
  EXPECT_EQ(ch.Recv(ctx).status, ChanStatus::kCancelled);

  Context other;
  std::thread late([&] {
    std::this_thread::sleep_for(20ms);
    other.Cancel();
  });
  // A cancel that fires while the receive waits ends it too, well before the 5 s limit.
  EXPECT_EQ(ch.RecvFor(5s, other).status, ChanStatus::kCancelled);
  late.join();
}

TEST(Chan, TimeoutOnReceive) {
  Chan<int> ch(3);
  const auto start = Clock::now();
  EXPECT_EQ(ch.RecvFor(30ms).status, ChanStatus::kTimeout);
  // The receive waits out its full time limit before reporting kTimeout.
  EXPECT_GE(Clock::now() - start, 30ms);
  Context ctx;
  // A Context that is never cancelled leaves the time limit in charge.
  EXPECT_EQ(ch.RecvFor(10ms, ctx).status, ChanStatus::kTimeout);
}

TEST(Chan, ChannelMayGoAwayBeforeTheContextFires) {
  Context ctx;
  {
    auto ch = std::make_unique<Chan<int>>();
    // The channel waits on ctx and is destroyed before ctx.Cancel runs; the test passes if that
    // later cancel completes.
    EXPECT_EQ(ch->RecvFor(5ms, ctx).status, ChanStatus::kTimeout);
  }
  ctx.Cancel();
  SUCCEED();
}

TEST(Chan, ManyProducersAndConsumersDeliverEachItemOnce) {
  // Runs once unbuffered and once with room for four items.
  for (size_t capacity : {0u, 4u}) {
    Chan<int> ch(capacity);
    constexpr int kProducers = 4, kPerProducer = 500;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.emplace_back([&, p] {
        // Each producer sends its own range p*500 to p*500+499, so the values 0 to 1999 are all
        // distinct.
        for (int i = 0; i < kPerProducer; ++i) ASSERT_EQ(ch.Send(p * kPerProducer + i), ChanStatus::kOk);
      });
    }
    std::mutex mu;
    std::multiset<int> seen;
    std::vector<std::thread> consumers;
    for (int c = 0; c < 3; ++c) {
      consumers.emplace_back([&] {
        for (;;) {
          auto got = ch.Recv();
          if (!got) return;
          std::lock_guard lock(mu);
          seen.insert(*got);
        }
      });
    }
    for (auto& t : producers) t.join();
    // Close comes only after every producer has finished, so consumers stop, when Recv reports
    // kClosed, only after all items have been taken.
    ch.Close();
    for (auto& t : consumers) t.join();
    ASSERT_EQ(seen.size(), static_cast<size_t>(kProducers * kPerProducer)) << "capacity " << capacity;
    int expect = 0;
    // The multiset is sorted, so matching 0, 1, 2 and on up to 1999 shows that no item was lost or
    // received twice.
    for (int v : seen) EXPECT_EQ(v, expect++);
  }
}

}  // namespace
}  // namespace teleop::util
