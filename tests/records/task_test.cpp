// Tasks and sub-task relations: conversions and list hooks.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "records/helpers.h"
#include "records/task.h"

namespace {

using google::protobuf::util::MessageDifferencer;
using manage_task_map::Task;
using namespace teleop::records;
using namespace teleop::testing;
namespace orm = teleop::orm;
using Cond = orm::Query::Condition;

// Id(1) and Id(0xF0) as hex literals: upper-case digits, first byte first.
const std::string kHex1 = "0x0102030405060708090A0B0C0D0E0F10";
const std::string kHexF0 = "0xF0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF";

// Every task field set, with nanos on the creation time and an observation point using only x and
// yaw.
Task FullTask() {
  Task m;
  *m.mutable_id() = Id(1);
  m.set_name("mop hall");
  m.set_type(manage_task_map::TaskTypeCruise);
  *m.mutable_mapid() = Id(20);
  m.mutable_createdat()->set_seconds(1700000000);
  m.mutable_createdat()->set_nanos(5);
  *m.mutable_nextversion() = Id(40);
  *m.mutable_customerid() = Id(60);
  m.set_wccleantasktype(wc_clean_task::UNKNOW_TASK_TYPE);
  m.mutable_observationpoint()->set_x(1.5);
  m.mutable_observationpoint()->set_yaw(-2);
  return m;
}

TEST(TaskConversion, RoundTripKeepsEveryFieldAndStoresTheKindByNumber) {
  auto [row, err] = ToORM(FullTask(), Ctx());
  ASSERT_FALSE(err) << *err;
  EXPECT_EQ(row.Type, 201);
  // The pose is stored as its serialized bytes, so the column holds exactly what SerializeAsString
  // gives.
  EXPECT_EQ(row.ObservationPoint, FullTask().observationpoint().SerializeAsString());
  // The creation time keeps seconds and nanos together as one orm::Time.
  EXPECT_EQ(row.CreatedAt, (orm::Time{1700000000, 5}));
  auto [back, err2] = ToPB(row, Ctx());
  ASSERT_FALSE(err2) << *err2;
  EXPECT_TRUE(MessageDifferencer::Equals(back, FullTask())) << back.DebugString();

  // A number TaskType does not declare is kept as it is.
  row.Type = 57;
  EXPECT_EQ(ToPB(row, Ctx()).value.type(), 57);
}

// Records that the after-hook ran.
class AfterHook : public TaskWithAfterToPB {
 public:
  // Marks that ToPB reached the after-hook; returning nullopt reports no error.
  orm::Error AfterToPB(const teleop::util::Context&, Task&) override {
    ran = true;
    return std::nullopt;
  }
  bool ran = false;
};

TEST(TaskConversion, UndecodableObservationPointFailsWithEveryEarlierFieldSet) {
  auto [row, err] = ToORM(FullTask(), Ctx());
  ASSERT_FALSE(err);
  // A byte that does not parse as a pose replaces the stored observation point.
  row.ObservationPoint = "\xff";
  AfterHook hook;
  auto [m, err2] = ToPB(row, Ctx(), &hook);
  ASSERT_TRUE(err2);
  // The error names the field that failed.
  EXPECT_NE(err2->find("ObservationPoint"), std::string::npos) << *err2;
  // Failing on the pose stops the conversion before the after-hook runs.
  EXPECT_FALSE(hook.ran);
  // Both sides drop the observation point, so the comparison covers the fields converted before
  // it, which must all be set.
  Task want = FullTask();
  want.mutable_observationpoint()->Clear();
  m.mutable_observationpoint()->Clear();
  EXPECT_TRUE(MessageDifferencer::Equals(m, want)) << m.DebugString();
}

TEST(TaskListHook, NarrowsByCustomerThenNextVersion) {
  const Cond earlier{"earlier = ?", {int64_t{1}}};
  // given already holds one condition; the hook keeps it first and appends its own after it.
  const orm::Query given = orm::Query{}.Where(earlier.sql, earlier.args);
  manage_task_map::ListTaskReq no_filter, empty, customer, both, empty_bytes;
  empty.mutable_filter();
  *customer.mutable_filter()->mutable_customerid() = Id(0xF0);
  *both.mutable_filter()->mutable_nextversion() = Id(1);
  *both.mutable_filter()->mutable_customerid() = Id(0xF0);
  // A present but empty customer id still narrows, to 0x00.
  empty_bytes.mutable_filter()->mutable_customerid();
  const std::pair<manage_task_map::ListTaskReq, std::vector<Cond>> cases[] = {
      {no_filter, {earlier}},
      {empty, {earlier}},
      {customer, {earlier, {"customer_id = " + kHexF0, {}}}},
      {both, {earlier, {"customer_id = " + kHexF0, {}}, {"next_version = " + kHex1, {}}}},
      {empty_bytes, {earlier, {"customer_id = 0x00", {}}}},
  };
  for (const auto& [req, want] : cases) {
    ExpectOutcome(Outcome(BeforeListTask(req, Ctx(), given)), {want, std::nullopt}, req.ShortDebugString());
  }
}

TEST(SubTaskRelationListHook, NarrowsByTaskSubTaskAndDeletion) {
  // An empty filter has isdeleted false, which narrows to live relations; only a missing filter
  // leaves deleted ones in.
  manage_task_map::ListSubTaskRelationReq no_filter, empty, all;
  empty.mutable_filter();
  *all.mutable_filter()->mutable_sub_task_id() = Id(1);
  *all.mutable_filter()->mutable_task_id() = Id(0xF0);
  // isdeleted true turns the deletion check into its negation.
  all.mutable_filter()->set_isdeleted(true);
  const std::pair<manage_task_map::ListSubTaskRelationReq, std::vector<Cond>> cases[] = {
      // No filter: deleted and live relations alike.
      {no_filter, {}},
      {empty, {{"deleted_at IS NULL", {}}}},
      // The task first, although the sub-task has the lower field number.
      {all, {{"task_id = " + kHexF0, {}}, {"sub_task_id = " + kHex1, {}}, {"NOT (deleted_at IS NULL)", {}}}},
  };
  for (const auto& [req, want] : cases) {
    ExpectOutcome(Outcome(BeforeListSubTaskRelation(req, Ctx(), {})), {want, std::nullopt},
                  req.ShortDebugString());
  }
}

}  // namespace
