#include <google/protobuf/util/time_util.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "session/arm_send.h"

namespace teleop::session {
namespace {

// Heartbeat round trips are measured from these stamps in milliseconds.
TEST(ArmSendTest, TimestampsKeepTheFractionOfASecond) {
  google::protobuf::Timestamp a, b;
  SetNow(&a);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  SetNow(&b);
  const int64_t ms = google::protobuf::util::TimeUtil::DurationToMilliseconds(b - a);
  EXPECT_GE(ms, 25);
  EXPECT_LT(ms, 1000);
}

}  // namespace
}  // namespace teleop::session
