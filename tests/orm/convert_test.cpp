/*
 * Tests conversion between protobuf Duration and Timestamp messages and int64 nanoseconds.
 * DurationNanos saturates at the int64 limits instead of wrapping, and ToDuration splits a
 * nanosecond count into seconds and nanos truncated toward zero. A Timestamp far outside the
 * nanosecond range survives a FromTimestamp/ToTimestamp round trip.
 */
#include <gtest/gtest.h>

#include <limits>

#include "orm/convert.h"

namespace {

namespace orm = teleop::orm;

TEST(OrmConvert, DurationsSaturateAndComeBackTruncatedTowardZero) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    int64_t seconds;
    int32_t nanos;
    int64_t want;
  };
  // 9223372036 s plus 854775807 ns is exactly kMax, so one nanosecond more, or any larger pair,
  // saturates. On the negative side, the pair that lands one nanosecond below kMin clamps to kMin.
  const Case cases[] = {
      {1, 500, 1000000500},
      {-1, -500, -1000000500},
      {9223372036, 854775807, kMax},
      {9223372036, 854775808, kMax},
      {9223372037, 0, kMax},
      {-9223372037, 0, kMin},
      {-9223372036, -854775809, kMin},
      {315576000000, 999999999, kMax},
      {-315576000000, -999999999, kMin},
  };
  for (const auto& c : cases) {
    google::protobuf::Duration d;
    d.set_seconds(c.seconds);
    d.set_nanos(c.nanos);
    EXPECT_EQ(orm::DurationNanos(d), c.want) << c.seconds << "s " << c.nanos << "ns";
  }
  // -1500000001 ns splits with both parts negative, -1 s and -500000001 ns, rather than -2 s and a
  // positive remainder.
  google::protobuf::Duration back;
  orm::ToDuration(-1500000001, &back);
  EXPECT_EQ(back.seconds(), -1);
  EXPECT_EQ(back.nanos(), -500000001);
}

TEST(OrmConvert, TimesKeepSecondsAndNanosOutsideTheNanosecondRange) {
  google::protobuf::Timestamp ts;
  ts.set_seconds(-62135596800);  // year 1
  ts.set_nanos(123456789);
  google::protobuf::Timestamp back;
  orm::ToTimestamp(orm::FromTimestamp(ts), &back);
  EXPECT_EQ(back.seconds(), ts.seconds());
  EXPECT_EQ(back.nanos(), ts.nanos());
}

}  // namespace
