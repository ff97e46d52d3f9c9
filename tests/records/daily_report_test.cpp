// Daily reports and robot daily reports: list hooks. Their conversions hold
// no departure beyond what the shared conversion tests cover.

#include <gtest/gtest.h>

#include "records/daily_report.h"
#include "records/helpers.h"

namespace {

using namespace teleop::records;
using namespace teleop::testing;
namespace orm = teleop::orm;
using Cond = orm::Query::Condition;

TEST(DailyReportListHook, NarrowsByCustomerAndStartTimeWindow) {
  manage_task_map::ListDailyReportReq no_filter, empty, start_only, finish_only, all, empty_bytes;
  empty.mutable_filter();
  start_only.mutable_filter()->mutable_start_time()->set_seconds(100);
  finish_only.mutable_filter()->mutable_finish_time()->set_seconds(200);
  *all.mutable_filter()->mutable_customer_id() = Id(0xF0);
  all.mutable_filter()->mutable_start_time()->set_seconds(100);
  all.mutable_filter()->mutable_finish_time()->set_seconds(200);
  all.mutable_filter()->mutable_finish_time()->set_nanos(3000);
  empty_bytes.mutable_filter()->mutable_customer_id();
  // A start or finish time alone adds no condition; the window needs both. Both bounds are
  // exclusive, and nanos carry over, so finish 200 s plus 3000 ns becomes Time{200, 3000}.
  const std::pair<manage_task_map::ListDailyReportReq, std::vector<Cond>> cases[] = {
      {no_filter, {}},
      {empty, {}},
      {start_only, {}},
      {finish_only, {}},
      {all,
       {{"customer_id = 0xF0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF", {}},
        {"start_time > ? AND start_time < ?", {orm::Time{100, 0}, orm::Time{200, 3000}}}}},
      {empty_bytes, {{"customer_id = 0x00", {}}}},
  };
  for (const auto& [req, want] : cases) {
    ExpectOutcome(Outcome(BeforeListDailyReport(req, Ctx(), {})), {want, std::nullopt},
                  req.ShortDebugString());
  }
}

TEST(DailyReportListHook, RobotDailyReportsByDailyReportThenRobot) {
  manage_task_map::ListRobotDailyReportReq no_filter, empty, both;
  empty.mutable_filter();
  *both.mutable_filter()->mutable_robot_id() = Id(1);
  *both.mutable_filter()->mutable_daily_report_id() = Id(0xF0);
  // The daily_report_id condition always precedes robot_id, whichever order the fields are set in.
  const std::pair<manage_task_map::ListRobotDailyReportReq, std::vector<Cond>> cases[] = {
      {no_filter, {}},
      {empty, {}},
      {both,
       {{"daily_report_id = 0xF0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF", {}},
        {"robot_id = 0x0102030405060708090A0B0C0D0E0F10", {}}}},
  };
  for (const auto& [req, want] : cases) {
    ExpectOutcome(Outcome(BeforeListRobotDailyReport(req, Ctx(), {})), {want, std::nullopt},
                  req.ShortDebugString());
  }
}

}  // namespace
