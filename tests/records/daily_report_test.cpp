// Daily reports and robot daily reports: conversions (the encoded sub-task
// list) and list hooks.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "records/daily_report.h"
#include "records/helpers.h"

namespace {

using google::protobuf::util::MessageDifferencer;
using manage_task_map::DailyReport;
using manage_task_map::RobotDailyReport;
using namespace teleop::records;
using namespace teleop::testing;
namespace orm = teleop::orm;
using Cond = orm::Query::Condition;

DailyReport FullDailyReport() {
  DailyReport m;
  *m.mutable_id() = Id(1);
  *m.mutable_customer_id() = Id(20);
  m.mutable_start_time()->set_seconds(1700000000);
  m.mutable_finish_time()->set_seconds(1700086400);
  auto* entry = m.mutable_sub_task_maps()->add_sub_task_map();
  *entry->mutable_zone_id() = Id(40);
  *entry->mutable_sub_task_report_id() = Id(60, 5);  // stays a wire identifier, any length
  entry->set_zone_name("lobby");
  m.mutable_sub_task_maps()->add_sub_task_map()->set_zone_name("hall");
  m.set_clean_area(301.25f);
  m.set_clean_duration(3600);
  m.set_clean_times(4);
  return m;
}

RobotDailyReport FullRobotDailyReport() {
  RobotDailyReport m;
  *m.mutable_id() = Id(1);
  *m.mutable_robot_id() = Id(20);
  *m.mutable_daily_report_id() = Id(40);
  m.set_water_cost(10);
  m.set_power_cost(-20);
  m.set_supply_duration(30);
  m.set_self_clean_duration(40);
  m.set_robot_name("r2");
  return m;
}

TEST(DailyReportConversion, RoundTripsOfBothRecords) {
  auto [row, err] = ToORM(FullDailyReport(), Ctx());
  ASSERT_FALSE(err) << *err;
  EXPECT_EQ(row.SubTaskMaps, FullDailyReport().sub_task_maps().SerializeAsString());
  auto [back, err2] = ToPB(row, Ctx());
  ASSERT_FALSE(err2) << *err2;
  EXPECT_TRUE(MessageDifferencer::Equals(back, FullDailyReport())) << back.DebugString();

  auto [rrow, rerr] = ToORM(FullRobotDailyReport(), Ctx());
  ASSERT_FALSE(rerr) << *rerr;
  auto [rback, rerr2] = ToPB(rrow, Ctx());
  ASSERT_FALSE(rerr2) << *rerr2;
  EXPECT_TRUE(MessageDifferencer::Equals(rback, FullRobotDailyReport())) << rback.DebugString();
}

TEST(DailyReportConversion, MissingListReadsBackPresentAndEmpty) {
  auto [row, err] = ToORM(DailyReport{}, Ctx());
  ASSERT_FALSE(err);
  EXPECT_EQ(row.SubTaskMaps, "");
  auto [back, err2] = ToPB(row, Ctx());
  ASSERT_FALSE(err2);
  ASSERT_TRUE(back.has_sub_task_maps());
  EXPECT_EQ(back.sub_task_maps().sub_task_map_size(), 0);
  EXPECT_FALSE(back.has_start_time() || back.has_finish_time());
  EXPECT_EQ(back.customer_id().uuid(), std::string(16, '\0'));
}

TEST(DailyReportConversion, UndecodableListLeavesTheCleaningFiguresZero) {
  auto [row, err] = ToORM(FullDailyReport(), Ctx());
  ASSERT_FALSE(err);
  row.SubTaskMaps = "\x0a\x09";
  auto [m, err2] = ToPB(row, Ctx());
  ASSERT_TRUE(err2);
  EXPECT_NE(err2->find("sub_task_maps"), std::string::npos) << *err2;
  EXPECT_EQ(m.id().uuid(), Id(1).uuid());
  EXPECT_EQ(m.customer_id().uuid(), Id(20).uuid());
  EXPECT_EQ(m.start_time().seconds(), 1700000000);
  EXPECT_EQ(m.finish_time().seconds(), 1700086400);
  EXPECT_EQ(m.clean_area(), 0);
  EXPECT_EQ(m.clean_duration(), 0);
  EXPECT_EQ(m.clean_times(), 0);
}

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
