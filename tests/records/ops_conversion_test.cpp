// Where alerts, work orders, consumables, sessions, tokens and sync tasks
// convert in their own way: durations, the encoded material list, the session
// key without a default, undeclared enumeration numbers. The rules every
// record shares are checked in conversion_test.cpp.

#include <gtest/gtest.h>

#include "records/fill.h"
#include "records/helpers.h"
#include "records/records.h"

namespace {

using namespace teleop::records;
using namespace teleop::testing;
namespace orm = teleop::orm;
namespace mtm = manage_task_map;

// Sixteen zero bytes: the value every absent identifier field in these tests is expected to
// convert to, in both directions.
const std::string kZero(16, '\0');

// The alert has only an id. Its device id and alert time are unset, and both levels are set to
// their zero-numbered values, so the row must hold 0 for each level.
TEST(OpsConversion, AlertWithoutDeviceOrTimeAndItsLevels) {
  mtm::Alert alert;
  *alert.mutable_id() = Id(1);
  alert.set_alertlevel(mtm::UNSPECIFIED);
  alert.set_exceptionlevel(mtm::P0);
  auto [row, err] = ToORM(alert, Ctx());
  ASSERT_EQ(err, std::nullopt);
  // An unset device id is not stored as absent. The row holds the sixteen zero bytes, and the
  // message read back has a device id again, while an unset alert time stays absent both ways.
  EXPECT_EQ(row.DeviceId.Value().data, kZero);
  EXPECT_FALSE(row.AlertTime);
  EXPECT_EQ(row.AlertLevel, 0);
  EXPECT_EQ(row.ExceptionLevel, 0);
  const auto back = ToPB(row, Ctx()).value;
  ASSERT_TRUE(back.has_deviceid());
  EXPECT_EQ(back.deviceid().uuid(), kZero);
  EXPECT_FALSE(back.has_alerttime());

  // Undeclared numbers are stored and come back as they are.
  alert.set_alertlevel(static_cast<mtm::AlertLevel>(9));
  // The casts go past the declared values: 9 lies above the four AlertLevel values and -4 below
  // every ExceptionLevel value. The row stores the plain integers.
  alert.set_exceptionlevel(static_cast<mtm::ExceptionLevel>(-4));
  row = ToORM(alert, Ctx()).value;
  EXPECT_EQ(row.AlertLevel, 9);
  EXPECT_EQ(row.ExceptionLevel, -4);
  EXPECT_EQ(ToPB(row, Ctx()).value.alertlevel(), 9);
  EXPECT_EQ(ToPB(row, Ctx()).value.exceptionlevel(), -4);

  // Both identifiers bad: the key is reported.
  *alert.mutable_id() = Id(1, 15);
  *alert.mutable_deviceid() = Id(1, 3);
  // Both identifiers are bad, and the expected error is the key's, so the key is checked before
  // the device id.
  EXPECT_EQ(ToORM(alert, Ctx()).error, "invalid UUID (got 15 bytes)");
}

// The work order has an undeclared status and nothing else. The status is kept as 7, the creator
// converts like any absent identifier, and the material list is checked on both sides of the
// conversion.
TEST(OpsConversion, WorkOrderMaterialsAreOneEncodedList) {
  mtm::WorkOrder order;
  order.set_status(static_cast<mtm::WorkOrderStatus>(7));
  auto [row, err] = ToORM(order, Ctx());
  ASSERT_EQ(err, std::nullopt);
  EXPECT_EQ(row.Status, 7);
  EXPECT_EQ(row.Creater.Value().data, kZero);
  // No list: a NULL column, read back as a present list without identifiers.
  const auto values = row.Values();
  const auto& columns = WorkOrderORM::Schema().columns;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].name == "materials") {
      EXPECT_TRUE(std::holds_alternative<std::monostate>(values[i]));
    }
  }
  auto back = ToPB(row, Ctx()).value;
  EXPECT_EQ(back.status(), 7);
  ASSERT_TRUE(back.has_creater());
  EXPECT_EQ(back.creater().uuid(), kZero);
  ASSERT_TRUE(back.has_materials());
  EXPECT_EQ(back.materials().uuids_size(), 0);

  *order.mutable_materials() = Ids({Id(1), Id(2, 0), Id(3, 5)});  // lengths are not checked inside the list
  // The row stores the list's serialized bytes unchanged, so elements of any length pass through
  // and compare equal after the round trip.
  row = ToORM(order, Ctx()).value;
  EXPECT_EQ(row.Materials, order.materials().SerializeAsString());
  EXPECT_TRUE(Same(ToPB(row, Ctx()).value.materials(), order.materials()));
}

// The row is filled, then given material bytes that must fail to decode. The error is reported,
// phone and customer id still come back as filled, materials is present, and name and principal
// stay empty.
TEST(OpsConversion, WorkOrderUndecodableMaterialsLeaveNameAndPrincipalEmpty) {
  const auto full = Filled<mtm::WorkOrder>(4);
  auto row = ToORM(full, Ctx()).value;
  row.Materials = "\xff\xff";
  auto [m, err] = ToPB(row, Ctx());
  ASSERT_TRUE(err);
  EXPECT_EQ(m.phone(), full.phone());
  EXPECT_TRUE(Same(m.customerid(), full.customerid()));
  EXPECT_TRUE(m.has_materials());
  EXPECT_EQ(m.name(), "");
  EXPECT_EQ(m.principal(), "");
}

// Work-order hooks that note their calls and fail where told.
class WorkOrderHooks : public WorkOrderWithBeforeToORM,
                       public WorkOrderWithAfterToORM,
                       public WorkOrderWithBeforeToPB,
                       public WorkOrderWithAfterToPB {
 public:
  // fail names the one hook whose call returns an error.
  explicit WorkOrderHooks(std::string fail = "") : fail_(std::move(fail)) {}
  orm::Error BeforeToORM(const teleop::util::Context&, WorkOrderORM&) override { return Call("BeforeToORM"); }
  orm::Error AfterToORM(const teleop::util::Context&, WorkOrderORM&) override { return Call("AfterToORM"); }
  orm::Error BeforeToPB(const teleop::util::Context&, mtm::WorkOrder&) override { return Call("BeforeToPB"); }
  orm::Error AfterToPB(const teleop::util::Context&, mtm::WorkOrder&) override { return Call("AfterToPB"); }
  std::string calls;

 private:
  // Appends the name and a space, so calls reads as the hooks in call order, e.g. "BeforeToPB
  // AfterToPB ". Returns name + " failed" only when name equals fail_.
  orm::Error Call(const std::string& name) {
    calls += name + " ";
    if (name == fail_) return name + " failed";
    return std::nullopt;
  }
  std::string fail_;
};

// An after hook's error comes back beside a complete result: the row equals the one converted
// without hooks, and the message equals the filled record.
TEST(OpsConversion, WorkOrderAfterHooksFailWithTheWholeResultAndAreSkippedAfterADecodingError) {
  const auto full = Filled<mtm::WorkOrder>(4);
  const auto full_row = ToORM(full, Ctx()).value;
  WorkOrderHooks after_orm("AfterToORM");
  auto [row, err] = ToORM(full, Ctx(), &after_orm);
  EXPECT_EQ(err, "AfterToORM failed");
  EXPECT_TRUE(row == full_row);

  WorkOrderHooks after_pb("AfterToPB");
  auto [m, err2] = ToPB(full_row, Ctx(), &after_pb);
  EXPECT_EQ(err2, "AfterToPB failed");
  EXPECT_TRUE(Same(m, full));

  // When decoding the materials fails, the error names the field. Only BeforeToPB is recorded, so
  // no after hook runs on the partial message.
  auto bad = full_row;
  bad.Materials = "\xff\xff";
  WorkOrderHooks noted;
  auto [partial, err3] = ToPB(bad, Ctx(), &noted);
  ASSERT_TRUE(err3);
  EXPECT_NE(err3->find("Materials"), std::string::npos) << *err3;
  EXPECT_EQ(partial.name(), "");
  EXPECT_EQ(noted.calls, "BeforeToPB ");
}

TEST(OpsConversion, ConsumableDurationsAreNanosecondsTruncatedTowardZero) {
  struct Case {
    std::string name;
    int64_t seconds;
    int32_t nanos;
    int64_t stored;
    int64_t back_seconds;
    int32_t back_nanos;
  };
  // kMax nanoseconds split into 9,223,372,036 s and 854,775,807 ns. kMin splits into
  // -9,223,372,036 s and -854,775,808 ns, because C++ division and remainder truncate toward zero,
  // so both parts keep the sign.
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  const int64_t kMin = std::numeric_limits<int64_t>::min();
  // 315,576,000,000 s is about 3.16e20 ns, past the int64 limit of about 9.22e18, so the stored
  // value clamps to kMax or kMin. -1 s and -500,000,000 ns add up to -1,500,000,000 ns.
  const Case cases[] = {
      {"ninety seconds and 500 ns", 90, 500, 90'000'000'500, 90, 500},
      {"minus one and a half seconds", -1, -500'000'000, -1'500'000'000, -1, -500'000'000},
      {"saturates above", 315'576'000'000, 0, kMax, kMax / 1'000'000'000, kMax % 1'000'000'000},
      {"saturates below", -315'576'000'000, 0, kMin, kMin / 1'000'000'000, kMin % 1'000'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mtm::ConsumableType type;
    type.mutable_life()->set_seconds(c.seconds);
    type.mutable_life()->set_nanos(c.nanos);
    mtm::DeviceConsumable used;
    *used.mutable_elapsed_time() = type.life();
    const auto type_row = ToORM(type, Ctx()).value;
    const auto used_row = ToORM(used, Ctx()).value;
    EXPECT_EQ(type_row.Life, c.stored);
    EXPECT_EQ(used_row.ElapsedTime, c.stored);
    const auto life = ToPB(type_row, Ctx()).value.life();
    const auto elapsed = ToPB(used_row, Ctx()).value.elapsed_time();
    EXPECT_EQ(life.seconds(), c.back_seconds);
    EXPECT_EQ(life.nanos(), c.back_nanos);
    EXPECT_TRUE(Same(elapsed, life));
  }
  // Without a span: NULL, and back without one (not a zero span).
  const auto row = ToORM(mtm::ConsumableType{}, Ctx()).value;
  EXPECT_FALSE(row.Life);
  // An absent span must not come back as a zero-length span.
  EXPECT_FALSE(ToPB(row, Ctx()).value.has_life());
}

// A device id of the wrong length stops the conversion with only the key copied. The returned row
// must equal a default row carrying just the filled record's Id.
TEST(OpsConversion, DeviceConsumableBadDeviceKeepsOnlyTheKey) {
  auto m = Filled<mtm::DeviceConsumable>(2);
  *m.mutable_device_id() = Id(1, 8);
  auto [row, err] = ToORM(m, Ctx());
  EXPECT_EQ(err, "invalid UUID (got 8 bytes)");
  DeviceConsumableORM want;
  want.Id = ToORM(Filled<mtm::DeviceConsumable>(2), Ctx()).value.Id;
  EXPECT_TRUE(row == want);
}

TEST(OpsConversion, SessionKeyIsAlwaysTheRecordsOwn) {
  mtm::SessionInfo a, b;
  a.set_clientid("a");
  b.set_clientid("b");
  const auto row_a = ToORM(a, Ctx()).value;
  const auto row_b = ToORM(b, Ctx()).value;
  EXPECT_EQ(row_a.Id.Value().data, kZero);
  EXPECT_EQ(row_a.Id, row_b.Id);  // two records without a key share one
  EXPECT_EQ(row_a.Token.Value().data, kZero);
  // The token converts like any absent identifier, while the close time stays absent.
  EXPECT_FALSE(row_a.CloseAt);
  const auto back = ToPB(row_a, Ctx()).value;
  ASSERT_TRUE(back.has_token());
  EXPECT_EQ(back.token().uuid(), kZero);
  EXPECT_FALSE(back.has_closeat());

  // A bad server stops after the client: id, both times and client_id only.
  auto m = Filled<mtm::SessionInfo>(6);
  *m.mutable_serverid() = Id(1, 17);
  // The expected row takes Id, CreatedAt, CloseAt and ClientId from the full conversion and
  // defaults everywhere else, so these are the only fields set before the server id is checked.
  auto [row, err] = ToORM(m, Ctx());
  EXPECT_EQ(err, "invalid UUID (got 17 bytes)");
  const auto full = ToORM(Filled<mtm::SessionInfo>(6), Ctx()).value;
  SessionInfoORM want;
  want.Id = full.Id;
  want.CreatedAt = full.CreatedAt;
  want.CloseAt = full.CloseAt;
  want.ClientId = full.ClientId;
  EXPECT_TRUE(row == want);
}

// These are default-constructed records: the token text is empty, missing times stay missing, and
// identifiers come back as sixteen zero bytes rather than absent.
TEST(OpsConversion, TokensAndSyncTasksKeepMissingTimesAndZeroIdentifiers) {
  const auto control = ToPB(ToORM(mtm::ControlToken{}, Ctx()).value, Ctx()).value;
  EXPECT_EQ(control.token(), "");
  EXPECT_FALSE(control.has_expired_at());
  EXPECT_EQ(control.device_id().uuid(), kZero);

  mtm::LiveToken live;
  // 7 lies outside the three declared LiveTokenStatus values. It is stored and returned unchanged.
  live.set_status(static_cast<mtm::LiveTokenStatus>(7));
  const auto live_row = ToORM(live, Ctx()).value;
  EXPECT_EQ(live_row.Status, 7);
  EXPECT_FALSE(live_row.ExpiredAt);
  EXPECT_FALSE(live_row.LastCheck);
  const auto live_back = ToPB(live_row, Ctx()).value;
  EXPECT_EQ(live_back.status(), 7);
  EXPECT_FALSE(live_back.has_expired_at() || live_back.has_last_check());
  EXPECT_EQ(live_back.device_id().uuid(), kZero);

  const auto sync_row = ToORM(updown_trans_task::UpDownSyncTaskInfo{}, Ctx()).value;
  EXPECT_FALSE(sync_row.UpdateAt);
  for (const auto* id :
       {&sync_row.Id, &sync_row.ResourceId, &sync_row.RelatedChassisMapId, &sync_row.RelatedControllerId}) {
    EXPECT_EQ(id->Value().data, kZero);
  }
  const auto sync = ToPB(sync_row, Ctx()).value;
  EXPECT_FALSE(sync.has_update_at());
  for (const auto& id :
       {sync.id(), sync.resource_id(), sync.related_chassis_map_id(), sync.related_controller_id()})
    EXPECT_EQ(id.uuid(), kZero);
}

}  // namespace
