/*
 * Checks the session's shared pieces: the channel capacities and which main-arm request types get
 * a reply queue, the shared state's starting values, that the tele lock can be freed from another
 * thread, and that readers of the main arm state always see a whole record while a writer replaces
 * it.
 */
#include "session/state.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace teleop::session {
namespace {

TEST(SessionChans, CapacitiesAndReplyQueues) {
  const SessionChans c = SessionChans::Make();
  EXPECT_EQ(c.wsRspChan->capacity(), 1000u);
  EXPECT_EQ(c.teleStateChan->capacity(), 1000u);
  EXPECT_EQ(c.teleAckChan->capacity(), 1000u);
  EXPECT_EQ(c.mainArmReqChan->capacity(), 0u);
  // Types 0 to 9 are tried; only 1, 2, 3, 4, 6 and 7 have a reply queue, each with capacity 0.
  for (int t = 0; t <= 9; ++t) {
    const auto type = static_cast<robot_ping::MainArmClientRequestType>(t);
    const bool has = t == 1 || t == 2 || t == 3 || t == 4 || t == 6 || t == 7;
    const auto chan = RespChanOf(c.mainArmRespChans, type);
    EXPECT_EQ(chan != nullptr, has) << t;
    if (chan) {
      EXPECT_EQ(chan->capacity(), 0u);
    }
  }
  CloseMainArmRespChans(c.mainArmRespChans);
  for (const auto& [type, chan] : c.mainArmRespChans) EXPECT_TRUE(chan->Closed());
}

TEST(SharedState, MainArmTaskStateStartsWithOnlyTheGripSet) {
  SharedState s;
  const auto m = s.mainArmTaskState.Load();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->SerializeAsString(), InitialMainArmTaskState().SerializeAsString());
  EXPECT_TRUE(m->gripsignal());
  EXPECT_EQ(m->ByteSizeLong(), 2u);  // field 4, true
  EXPECT_EQ(s.serverState.load(), arm_control::unknow_control_state);
  EXPECT_FALSE(s.gripSignal.load());
  EXPECT_EQ(s.stateDataInfo.Load(), nullptr);
  EXPECT_EQ(s.sessionToken.Load(), nullptr);
  EXPECT_EQ(s.endControlStreamChan.Load(), nullptr);
}

TEST(SharedState, TryFlagIsFreedByAnyThread) {
  SharedState s;
  ASSERT_TRUE(s.teleMutex.TryLock());
  EXPECT_FALSE(s.teleMutex.TryLock());
  // Unlocking on another thread shows the lock is not tied to the thread that took it.
  std::thread([&] { s.teleMutex.Unlock(); }).join();
  EXPECT_TRUE(s.teleMutex.TryLock());
}

TEST(SharedState, ReadersKeepTheRecordTheyTookWhileItIsReplaced) {
  SharedState s;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      robot_ping::MainArmStates m;
      for (int j = 0; j < 6; ++j) m.mutable_angle()->add_angle(i);
      m.set_timestamp(i);
      s.mainArmTaskState.Store(std::move(m));
    }
  });
  for (int n = 0; n < 20000; ++n) {
    const auto m = s.mainArmTaskState.Load();
    // The initial record has no angles, so reads before the first store are skipped; after that,
    // each angle must equal its own record's timestamp, which a mixed read would break.
    if (m->angle().angle_size() == 0) continue;
    ASSERT_EQ(m->angle().angle_size(), 6);
    for (double a : m->angle().angle()) ASSERT_EQ(a, static_cast<double>(m->timestamp()));
  }
  stop = true;
  writer.join();
}

}  // namespace
}  // namespace teleop::session
