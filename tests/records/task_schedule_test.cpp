// Task schedules: conversions (the run duration) and the list hook.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <limits>

#include "records/helpers.h"
#include "records/task_schedule.h"

namespace {

using google::protobuf::util::MessageDifferencer;
using manage_task_map::TaskSchedule;
using namespace teleop::records;
using namespace teleop::testing;
namespace orm = teleop::orm;
using Cond = orm::Query::Condition;

// Every field set; crontime 2^40 and a negative croninterval check that 64-bit values and their
// sign pass through, and isdisabled 2 that the flag is kept as a number.
TaskSchedule FullSchedule() {
  TaskSchedule m;
  *m.mutable_id() = Id(1);
  *m.mutable_taskid() = Id(20);
  *m.mutable_robotid() = Id(40);
  m.set_name("nightly");
  m.set_crontime(int64_t{1} << 40);
  m.set_croninterval(-86400);
  m.set_scheduletype(manage_task_map::ScheduleTypeNormal);
  m.mutable_createdat()->set_seconds(1700000000);
  *m.mutable_nextversion() = Id(60);
  m.set_isdisabled(2);
  *m.mutable_customerid() = Id(80);
  m.mutable_rundura()->set_seconds(90);
  m.set_runtype(manage_task_map::ScheduleRunTypeCycle);
  m.set_cycletimes(7);
  return m;
}

TEST(TaskScheduleConversion, RoundTripKeepsEveryField) {
  auto [row, err] = ToORM(FullSchedule(), Ctx());
  ASSERT_FALSE(err) << *err;
  // 90 s is stored as 90000000000 ns, and the two enums as their numbers.
  EXPECT_EQ(row.RunDura, 90000000000);
  EXPECT_EQ(row.ScheduleType, 1);
  EXPECT_EQ(row.RunType, 2);
  EXPECT_EQ(row.IsDisabled, 2);
  auto [back, err2] = ToPB(row, Ctx());
  ASSERT_FALSE(err2) << *err2;
  EXPECT_TRUE(MessageDifferencer::Equals(back, FullSchedule())) << back.DebugString();
}

TEST(TaskScheduleConversion, RunDurationIsNanosecondsTruncatedTowardZeroAndSaturating) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    int64_t seconds;
    int32_t nanos;
    int64_t stored;
    int64_t back_seconds;
    int32_t back_nanos;
  };
  // Each case gives seconds and nanos in, the stored nanosecond count, and the seconds and nanos
  // read back. 315576000000 s times 10^9 exceeds int64, so it saturates to kMax, which splits back
  // into 9223372036 s and 854775807 ns; the negative end saturates to kMin and splits into
  // -9223372036 s and -854775808 ns. A lone -1 ns keeps its sign as 0 s and -1 ns.
  const Case cases[] = {
      {90, 0, 90000000000, 90, 0},
      {-1, -500000000, -1500000000, -1, -500000000},
      {0, 0, 0, 0, 0},
      {0, -1, -1, 0, -1},
      {315576000000, 0, kMax, 9223372036, 854775807},
      {-315576000000, 0, kMin, -9223372036, -854775808},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    TaskSchedule m;
    m.mutable_rundura()->set_seconds(c.seconds);
    m.mutable_rundura()->set_nanos(c.nanos);
    // .value drops the error; only the stored and read-back numbers are checked.
    auto row = ToORM(m, Ctx()).value;
    EXPECT_EQ(row.RunDura, c.stored);
    auto back = ToPB(row, Ctx()).value;
    // A run duration must be present even when the stored count is 0, so ToPB sets it whatever the
    // value.
    ASSERT_TRUE(back.has_rundura());  // a zero duration too
    EXPECT_EQ(back.rundura().seconds(), c.back_seconds);
    EXPECT_EQ(back.rundura().nanos(), c.back_nanos);
  }
}

TEST(TaskScheduleListHook, NarrowsByIdentifiersThenAlwaysByScheduleType) {
  manage_task_map::ListTaskScheduleReq no_filter, task_only, all, empty_robot;
  *task_only.mutable_filter()->mutable_taskid() = Id(1);
  auto* f = all.mutable_filter();
  *f->mutable_taskid() = Id(1);
  *f->mutable_robotid() = Id(20);
  *f->mutable_nextversion() = Id(40);
  *f->mutable_customerid() = Id(0xF0);
  f->set_scheduletype(manage_task_map::ScheduleTypeNormal);
  // A present but empty robot id narrows to 0x00, as the expectation below shows.
  empty_robot.mutable_filter()->mutable_robotid();
  // The condition added when the filter leaves schedule_type at its zero value.
  const Cond immediate{"schedule_type = ?", {int64_t{0}}};
  // A request with no filter gets no conditions at all, not even the schedule type one; any filter
  // gets the schedule type condition last.
  const std::pair<manage_task_map::ListTaskScheduleReq, std::vector<Cond>> cases[] = {
      {no_filter, {}},
      // An unset schedule type narrows to immediate schedules.
      {task_only, {{"task_id = 0x0102030405060708090A0B0C0D0E0F10", {}}, immediate}},
      // Task, next version, robot, customer: not the field-number order.
      {all,
       {{"task_id = 0x0102030405060708090A0B0C0D0E0F10", {}},
        {"next_version = 0x28292A2B2C2D2E2F3031323334353637", {}},
        {"robot_id = 0x1415161718191A1B1C1D1E1F20212223", {}},
        {"customer_id = 0xF0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF", {}},
        {"schedule_type = ?", {int64_t{1}}}}},
      {empty_robot, {{"robot_id = 0x00", {}}, immediate}},
  };
  for (const auto& [req, want] : cases) {
    ExpectOutcome(Outcome(BeforeListTaskSchedule(req, Ctx(), {})), {want, std::nullopt},
                  req.ShortDebugString());
  }
}

}  // namespace
