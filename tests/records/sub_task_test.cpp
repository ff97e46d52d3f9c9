// Sub-tasks: conversions (the unstored step list) and the list hook.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "records/helpers.h"
#include "records/sub_task.h"

namespace {

using google::protobuf::util::MessageDifferencer;
using manage_task_map::SubTask;
using namespace teleop::records;
using namespace teleop::testing;
namespace orm = teleop::orm;
using Cond = orm::Query::Condition;

// Builds a sub-task with every stored field set, and with steps only in toilet_work_list, never in
// work_list. It serves as the expected value after a round trip.
SubTask FullSubTask() {
  SubTask m;
  *m.mutable_id() = Id(1);
  m.set_type(task_center::SubTaskDescTypeWaitStationPointRest);
  m.set_desc("rinse");
  *m.mutable_zoneid() = Id(20);
  // Only seconds are set on the creation time, so the comparison does not depend on sub-second
  // handling.
  m.mutable_createdat()->set_seconds(1700000000);
  *m.mutable_nextversion() = Id(40);
  *m.mutable_segid() = Id(60);
  *m.mutable_segsetid() = Id(80);
  m.set_wccleansubtasktype(wc_clean_task::URINAL_CLEAN);
  // A negative stay time checks that the signed value survives conversion unchanged.
  m.set_stay_seconds(-30);
  *m.mutable_compartmentid() = Id(100);
  for (auto step : {wc_clean_task::OPEN_TOILET_LID, wc_clean_task::CLEAN_TOILET_INNER_WALL,
                    wc_clean_task::TOILET_FLUSH}) {
    // Three steps, so the test below can check both the count and the value at the last index.
    m.mutable_toilet_work_list()->add_work_list(step);
  }
  return m;
}

TEST(SubTaskConversion, RoundTripKeepsTheStoredStepsAndDropsWorkList) {
  SubTask m = FullSubTask();
  // work_list is not stored. ToORM drops it and ToPB leaves it empty, so the round trip still
  // equals FullSubTask, which never sets it.
  m.add_work_list(wc_clean_task::RETRACT_ARM);
  auto [row, err] = ToORM(m, Ctx());
  ASSERT_FALSE(err) << *err;
  // Enumerations are stored as their numbers. The test expects 2 for
  // SubTaskDescTypeWaitStationPointRest and 3 for URINAL_CLEAN.
  EXPECT_EQ(row.Type, 2);
  EXPECT_EQ(row.WcCleanSubTaskType, 3);
  EXPECT_EQ(row.StaySeconds, -30);
  auto [back, err2] = ToPB(row, Ctx());
  ASSERT_FALSE(err2) << *err2;
  EXPECT_EQ(back.work_list_size(), 0);
  EXPECT_TRUE(MessageDifferencer::Equals(back, FullSubTask())) << back.DebugString();
  ASSERT_EQ(back.toilet_work_list().work_list_size(), 3);
  EXPECT_EQ(back.toilet_work_list().work_list(2), wc_clean_task::TOILET_FLUSH);
}

TEST(SubTaskConversion, StepsOnlyInWorkListReadBackAsAnEmptyToiletWorkList) {
  SubTask m;
  m.add_work_list(wc_clean_task::OPEN_TOILET_LID);
  m.add_work_list(wc_clean_task::CLOSE_TOILET_LID);
  auto [row, err] = ToORM(m, Ctx());
  ASSERT_FALSE(err);
  // With no toilet_work_list the stored column is the empty string. An unset identifier is stored
  // as 16 zero bytes.
  EXPECT_EQ(row.ToiletWorkList, "");
  EXPECT_EQ(row.ZoneID.Value().data, std::string(16, '\0'));
  auto [back, err2] = ToPB(row, Ctx());
  ASSERT_FALSE(err2);
  EXPECT_EQ(back.work_list_size(), 0);
  // An empty column still reads back as a present toilet_work_list with no steps. Every unset
  // identifier reads back as 16 zero bytes.
  ASSERT_TRUE(back.has_toilet_work_list());
  EXPECT_EQ(back.toilet_work_list().work_list_size(), 0);
  for (const auto* id : {&back.id(), &back.zoneid(), &back.nextversion(), &back.segid(), &back.segsetid(),
                         &back.compartmentid()}) {
    EXPECT_EQ(id->uuid(), std::string(16, '\0'));
  }
}

TEST(SubTaskConversion, UndecodableToiletWorkListFailsAfterEveryOtherField) {
  auto [row, err] = ToORM(FullSubTask(), Ctx());
  ASSERT_FALSE(err);
  row.ToiletWorkList = "\x0a\x05\x01";  // a packed list cut short
  // ToPB returns an error naming toilet_work_list, but it has already filled every other field.
  // Clearing that one field on both sides leaves two messages that must match.
  auto [m, err2] = ToPB(row, Ctx());
  ASSERT_TRUE(err2);
  EXPECT_NE(err2->find("toilet_work_list"), std::string::npos) << *err2;
  SubTask want = FullSubTask();
  want.clear_toilet_work_list();
  m.clear_toilet_work_list();
  EXPECT_TRUE(MessageDifferencer::Equals(m, want)) << m.DebugString();
}

TEST(SubTaskListHook, NarrowsByIdentifiersZoneAndNextVersionNeverByType) {
  manage_task_map::ListSubTaskReq no_filter, type_only, empty_ids, all, empty_zone;
  type_only.mutable_filter()->set_type(task_center::SubTaskDescTypeStation);
  // Calling mutable_ids() makes the field present without adding any identifier.
  empty_ids.mutable_filter()->mutable_ids();
  auto* f = all.mutable_filter();
  *f->mutable_ids() = Ids({Id(1), Id(0xF0)});
  // Type is set alongside the other filters to show that it still adds no condition.
  f->set_type(task_center::SubTaskDescTypeStation);
  *f->mutable_zoneid() = Id(1);
  *f->mutable_nextversion() = Id(0xF0);
  // A present but empty zone still produces a zone condition, with the literal shown below.
  empty_zone.mutable_filter()->mutable_zoneid();
  // Identifiers are bound as a single parameter. Zone and next version are written into the
  // condition text and carry no parameters. Type never yields a condition.
  const std::pair<manage_task_map::ListSubTaskReq, std::vector<Cond>> cases[] = {
      {no_filter, {}},
      {type_only, {}},
      // Present but empty: the condition stands, with no identifier, and matches nothing.
      {empty_ids, {{"id in (?)", {std::vector<orm::Bytes>{}}}}},
      {all,
       {{"id in (?)", {std::vector{B(Id(1)), B(Id(0xF0))}}},
        {"zone_id = 0x0102030405060708090A0B0C0D0E0F10", {}},
        {"next_version = 0xF0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF", {}}}},
      {empty_zone, {{"zone_id = 0x00", {}}}},
  };
  for (const auto& [req, want] : cases) {
    // Every case must succeed with no error. The request's short debug string labels any case that
    // fails.
    ExpectOutcome(Outcome(BeforeListSubTask(req, Ctx(), {})), {want, std::nullopt}, req.ShortDebugString());
  }
}

}  // namespace
