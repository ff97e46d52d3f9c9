// Task reports, sub-task reports and traces: conversions (durations, encoded
// poses, the trace's numeric key) and list hooks.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "records/helpers.h"
#include "records/task_report.h"

namespace {

using google::protobuf::util::MessageDifferencer;
using manage_task_map::SubTaskReport;
using manage_task_map::SubTaskTrace;
using manage_task_map::TaskReport;
using namespace teleop::records;
using namespace teleop::testing;
namespace orm = teleop::orm;
using Cond = orm::Query::Condition;

// Sets each task report field so the round trip can be compared whole; deleted_at, a finish time
// whose nanos are 999999999, the largest allowed, and a negative execution time are the edge
// values.
TaskReport FullTaskReport() {
  TaskReport m;
  *m.mutable_id() = Id(1);
  m.mutable_created_at()->set_seconds(1700000000);
  m.mutable_deleted_at()->set_seconds(1700000100);
  *m.mutable_customer_id() = Id(20);
  *m.mutable_task_schedule_id() = Id(40);
  m.mutable_start_time()->set_seconds(1700000200);
  m.mutable_finish_time()->set_seconds(1700000300);
  m.mutable_finish_time()->set_nanos(999999999);
  m.set_status(manage_task_map::TaskReportStatusFail);
  m.set_type(manage_task_map::BsTaskTypeSelfClean);
  m.set_fail_message("stuck");
  *m.mutable_device_id() = Id(60);
  // Both parts of the duration are negative, as a protobuf duration needs when its seconds are
  // negative; together they make -1.5 s.
  m.mutable_execution_time()->set_seconds(-1);
  m.mutable_execution_time()->set_nanos(-500000000);
  return m;
}

// Edge values for the sub-task report: an empty fail message, a negative water cost, a power cost
// of 2^50 that needs more than 32 bits, and cover points holding two poses.
SubTaskReport FullSubTaskReport() {
  SubTaskReport m;
  *m.mutable_id() = Id(1);
  m.mutable_created_at()->set_seconds(1700000000);
  *m.mutable_task_report_id() = Id(20);
  *m.mutable_sub_task_id() = Id(40);
  m.mutable_start_time()->set_seconds(1700000200);
  m.set_status(manage_task_map::TaskReportStatusDone);
  m.set_type(task_center::SubTaskDescTypeStation);
  m.set_desc("station");
  // 12.5 is exact in a float, so the round trip can compare it for equality.
  m.set_clean_area(12.5f);
  m.set_fail_message("");
  m.set_water_cost(-3);
  m.set_power_cost(int64_t{1} << 50);
  m.mutable_execution_time()->set_seconds(600);
  m.mutable_cover_points()->add_poses()->set_x(1);
  m.mutable_cover_points()->add_poses()->set_y(2);
  return m;
}

// The trace's key is a plain number, 42, set with set_id, not an identifier message like the other
// records' keys.
SubTaskTrace FullTrace() {
  SubTaskTrace m;
  m.set_id(42);
  *m.mutable_sub_task_report_id() = Id(20);
  m.mutable_timestamp()->set_seconds(1700000000);
  m.mutable_pose()->set_yaw(3);
  return m;
}

TEST(TaskReportConversion, RoundTripsOfTheThreeRecords) {
  // ToORM and ToPB return a value and an optional error; gtest evaluates the streamed *err only
  // when the assertion fails, that is, only when the error is set.
  auto [row, err] = ToORM(FullTaskReport(), Ctx());
  ASSERT_FALSE(err) << *err;
  // -1 s plus -500000000 ns gives -1500000000 ns: the row keeps the whole duration as one signed
  // nanosecond count.
  EXPECT_EQ(row.ExecutionTime, -1500000000);
  // Enums go into the row by number, here the numbers of TaskReportStatusFail and
  // BsTaskTypeSelfClean.
  EXPECT_EQ(row.Status, 5);
  EXPECT_EQ(row.Type, 102);
  auto [back, err2] = ToPB(row, Ctx());
  ASSERT_FALSE(err2) << *err2;
  // Back from the row the message must equal the original; the two checks after it pin the split
  // of the negative count, which must return as -1 s and -500000000 ns rather than -2 s and
  // +500000000 ns.
  EXPECT_TRUE(MessageDifferencer::Equals(back, FullTaskReport())) << back.DebugString();
  EXPECT_EQ(back.execution_time().seconds(), -1);
  EXPECT_EQ(back.execution_time().nanos(), -500000000);

  auto [srow, serr] = ToORM(FullSubTaskReport(), Ctx());
  ASSERT_FALSE(serr) << *serr;
  EXPECT_EQ(srow.Status, 3);  // the task report's status numbers
  EXPECT_EQ(srow.Type, 1);
  // 600 s times 10^9 gives 600000000000 ns.
  EXPECT_EQ(srow.ExecutionTime, 600000000000);
  auto [sback, serr2] = ToPB(srow, Ctx());
  ASSERT_FALSE(serr2) << *serr2;
  EXPECT_TRUE(MessageDifferencer::Equals(sback, FullSubTaskReport())) << sback.DebugString();
  EXPECT_EQ(sback.status(), manage_task_map::TaskReportStatusDone);

  auto [trow, terr] = ToORM(FullTrace(), Ctx());
  ASSERT_FALSE(terr) << *terr;
  // The numeric key passes into the row unchanged.
  EXPECT_EQ(trow.Id, 42);
  auto [tback, terr2] = ToPB(trow, Ctx());
  ASSERT_FALSE(terr2) << *terr2;
  EXPECT_TRUE(MessageDifferencer::Equals(tback, FullTrace())) << tback.DebugString();
}

TEST(TaskReportConversion, TraceKeyZeroAndUndeclaredNumbersAreKept) {
  // Key 0 stays 0 in the row: the database assigns the number.
  auto [trow, terr] = ToORM(SubTaskTrace{}, Ctx());
  ASSERT_FALSE(terr);
  EXPECT_EQ(trow.Id, 0);

  // Numbers outside the enums' declarations, 77 and the negative -4, are cast in to check that
  // conversion neither rejects nor clamps them.
  SubTaskReport report;
  report.set_status(static_cast<manage_task_map::TaskReportStatus>(77));
  report.set_type(static_cast<task_center::SubTaskDescType>(-4));
  auto [row, err] = ToORM(report, Ctx());
  ASSERT_FALSE(err);
  EXPECT_EQ(row.Status, 77);
  auto [back, err2] = ToPB(row, Ctx());
  ASSERT_FALSE(err2);
  // Both numbers come back unchanged after passing through the row.
  EXPECT_EQ(back.status(), 77);
  EXPECT_EQ(back.type(), -4);
}

TEST(TaskReportListHook, NarrowsByCustomerScheduleWindowAndDevices) {
  // Each request sets one shape of filter; start_only and finish_only set just one end of the time
  // window, and all sets every field.
  manage_task_map::ListTaskReportReq no_filter, empty, start_only, finish_only, all, empty_devices, short_id;
  empty.mutable_filter();
  start_only.mutable_filter()->mutable_start_time()->set_seconds(100);
  finish_only.mutable_filter()->mutable_finish_time()->set_seconds(200);
  auto* f = all.mutable_filter();
  *f->mutable_customer_id() = Id(1);
  *f->mutable_task_schedule_id() = Id(0xF0);
  f->mutable_start_time()->set_seconds(100);
  f->mutable_start_time()->set_nanos(7);
  f->mutable_finish_time()->set_seconds(200);
  *f->mutable_device_id() = Id(1);
  *f->mutable_device_ids() = Ids({Id(0xF0), Id(1, 3)});
  empty_devices.mutable_filter()->mutable_device_ids();
  *short_id.mutable_filter()->mutable_device_id() = Id(0xA0, 3);
  // Conditions in the order the hook adds them. With both ends set, the window bounds start_time
  // strictly on both sides and binds the start and finish times, nanos included (7 here), as two
  // arguments. Single identifiers are inlined as hex literals with no argument, while the device
  // list is bound as one argument holding the byte strings.
  const std::pair<manage_task_map::ListTaskReportReq, std::vector<Cond>> cases[] = {
      {no_filter, {}},
      {empty, {}},
      {start_only, {}},
      {finish_only, {}},
      {all,
       {{"customer_id = 0x0102030405060708090A0B0C0D0E0F10", {}},
        {"task_schedule_id = 0xF0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF", {}},
        {"start_time > ? AND start_time < ?", {orm::Time{100, 7}, orm::Time{200, 0}}},
        {"device_id = 0x0102030405060708090A0B0C0D0E0F10", {}},
        {"device_id IN ?", {std::vector{B(Id(0xF0)), B(Id(1, 3))}}}}},
      // An empty device list does not narrow to nothing.
      {empty_devices, {}},
      {short_id, {{"device_id = 0xA0A1A2", {}}}},
  };
  for (const auto& [req, want] : cases) {
    // ExpectOutcome compares the hook's conditions with want and expects no error; the request's
    // debug string labels any failing case.
    ExpectOutcome(Outcome(BeforeListTaskReport(req, Ctx(), {})), {want, std::nullopt},
                  req.ShortDebugString());
  }
}

TEST(TaskReportListHook, SubTaskReportsAndTraces) {
  manage_task_map::ListSubTaskReportReq no_filter, both, empty_bytes;
  *both.mutable_filter()->mutable_sub_task_id() = Id(1);
  *both.mutable_filter()->mutable_task_report_id() = Id(0xF0);
  // The sub-task id is present but empty; it narrows to the literal 0x00 instead of being skipped.
  empty_bytes.mutable_filter()->mutable_sub_task_id();
  // task_report_id comes before sub_task_id in the conditions, whatever order the request sets
  // them in.
  const std::pair<manage_task_map::ListSubTaskReportReq, std::vector<Cond>> reports[] = {
      {no_filter, {}},
      {both,
       {{"task_report_id = 0xF0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF", {}},
        {"sub_task_id = 0x0102030405060708090A0B0C0D0E0F10", {}}}},
      {empty_bytes, {{"sub_task_id = 0x00", {}}}},
  };
  for (const auto& [req, want] : reports) {
    ExpectOutcome(Outcome(BeforeListSubTaskReport(req, Ctx(), {})), {want, std::nullopt},
                  req.ShortDebugString());
  }

  // A timestamp in the trace filter adds no condition; only the sub-task report id narrows.
  manage_task_map::ListSubTaskTraceReq no_trace_filter, time_only, report;
  time_only.mutable_filter()->mutable_timestamp()->set_seconds(5);
  *report.mutable_filter()->mutable_sub_task_report_id() = Id(1);
  report.mutable_filter()->mutable_timestamp()->set_seconds(5);
  const std::pair<manage_task_map::ListSubTaskTraceReq, std::vector<Cond>> traces[] = {
      {no_trace_filter, {}},
      {time_only, {}},
      {report, {{"sub_task_report_id = 0x0102030405060708090A0B0C0D0E0F10", {}}}},
  };
  for (const auto& [req, want] : traces) {
    ExpectOutcome(Outcome(BeforeListSubTaskTrace(req, Ctx(), {})), {want, std::nullopt},
                  req.ShortDebugString());
  }
}

}  // namespace
