// Alerts, work orders, consumables, sessions, tokens and sync tasks on the
// test binary's MariaDB server: every record stored and read back, the
// departures that show in the database, and the sync-task list hook's
// queries.

#include <gtest/gtest.h>

#include "records/db_helpers.h"
#include "records/fill.h"

namespace {

using namespace teleop::records;
using namespace teleop::testing;
namespace orm = teleop::orm;
namespace mtm = manage_task_map;
namespace ut = updown_trans_task;

// Stores three filled records of one kind and expects them back equal. The trace names the table,
// so a failure shows which record kind broke.
template <class Row, class Msg>
void ExpectStoredAsGiven() {
  SCOPED_TRACE(Row::Schema().name);
  const std::vector all = {Filled<Msg>(1), Filled<Msg>(2), Filled<Msg>(3)};
  ExpectSame(StoreAndRead<Row>(all), all);
}

// Covers each of the nine record kinds these files define.
TEST(OpsRecordsOnMariaDb, EveryRecordIsStoredAndReadBack) {
  ExpectStoredAsGiven<AlertORM, mtm::Alert>();
  ExpectStoredAsGiven<DeviceAlertTimeORM, mtm::DeviceAlertTime>();
  ExpectStoredAsGiven<WorkOrderORM, mtm::WorkOrder>();
  ExpectStoredAsGiven<ConsumableTypeORM, mtm::ConsumableType>();
  ExpectStoredAsGiven<DeviceConsumableORM, mtm::DeviceConsumable>();
  ExpectStoredAsGiven<SessionInfoORM, mtm::SessionInfo>();
  ExpectStoredAsGiven<ControlTokenORM, mtm::ControlToken>();
  ExpectStoredAsGiven<LiveTokenORM, mtm::LiveToken>();
  ExpectStoredAsGiven<UpDownSyncTaskInfoORM, ut::UpDownSyncTaskInfo>();
}

// Runs a one-column query and returns its single int64. It returns -1 when there is not exactly
// one row, so a failed query cannot meet an expected count.
int64_t Count(const std::string& sql) {
  auto [rows, err] = MariaDb::Get().Select(sql, {}, {orm::Kind::kInt64});
  EXPECT_EQ(err, std::nullopt) << sql;
  return rows.size() == 1 ? std::get<int64_t>(rows[0][0]) : -1;
}

// The work order keeps only its name and key. Its three identifiers are expected back as sixteen
// zero bytes and its materials as a present empty list, while the database holds NULL for
// materials and created_at.
TEST(OpsRecordsOnMariaDb, AbsentValuesAreNullOrZeroAndComeBackAsThePatternSays) {
  mtm::WorkOrder order;
  order.set_name("no materials");
  mtm::WorkOrder want = order;
  *want.mutable_id() = Id(0x40);
  *order.mutable_id() = Id(0x40);
  for (auto* id : {want.mutable_creater(), want.mutable_deviceid(), want.mutable_customerid()})
    id->set_uuid(std::string(16, '\0'));
  want.mutable_materials();
  ExpectSame(StoreAndRead<WorkOrderORM>(std::vector{order}), {want});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM work_orders WHERE materials IS NULL AND created_at IS NULL"), 1);

  mtm::ConsumableType type;
  *type.mutable_id() = Id(0x50);
  type.mutable_life()->set_seconds(-1);
  type.mutable_life()->set_nanos(-500'000'000);
  // The empty consumable type is expected as its own conversion round trip gives it. The negative
  // span must be stored as the summed -1,500,000,000 ns, and the empty span as NULL.
  ExpectSame(StoreAndRead<ConsumableTypeORM>(std::vector{type, mtm::ConsumableType{}}),
             {ToPB(ToORM(mtm::ConsumableType{}, Ctx()).value, Ctx()).value, type});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM consumable_types WHERE life = -1500000000"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM consumable_types WHERE life IS NULL"), 1);
}

TEST(OpsRecordsOnMariaDb, SessionKeysComeFromTheRecordOnly) {
  MariaDb& db = MariaDb::Get();
  ASSERT_EQ(db.CreateTable<SessionInfoORM>(), std::nullopt);
  // No default: a row that leaves the key out is refused.
  const auto keyless = ToORM(mtm::SessionInfo{}, Ctx()).value;
  EXPECT_TRUE(db.Insert(keyless, {"id"}));
  // Records without a key share the all-zero one, so only the first is kept.
  EXPECT_EQ(db.Insert(keyless), std::nullopt);
  // The same keyless row collides on the key already stored, so this insert must report an error.
  EXPECT_TRUE(db.Insert(keyless));
  auto [rows, err] = db.Read<SessionInfoORM>();
  ASSERT_EQ(rows.size(), 1u);
  // The one stored key reads back as a default orm::Identifier.
  EXPECT_EQ(rows[0].Id, orm::Identifier{});

  // Alerts' keys are made by the database when left out.
  ASSERT_EQ(db.CreateTable<AlertORM>(), std::nullopt);
  ASSERT_EQ(db.Insert(ToORM(mtm::Alert{}, Ctx()).value, {"id"}), std::nullopt);
  auto [alerts, err2] = db.Read<AlertORM>();
  ASSERT_EQ(alerts.size(), 1u);
  // The generated key must differ from the default identifier.
  EXPECT_NE(alerts[0].Id, orm::Identifier{});
}

// Builds an in-progress download task. Its key and robot name come from seed; its resource,
// chassis map and controller come from the other arguments, the only fields the list test varies.
ut::UpDownSyncTaskInfo SyncTask(int seed, int resource, int chassis, int controller) {
  ut::UpDownSyncTaskInfo m;
  *m.mutable_id() = Id(seed);
  m.set_sync_type(ut::SYNC_DOWNLOAD);
  m.set_sync_status(ut::IN_PROGRESS);
  m.set_robot_id("robot " + std::to_string(seed));
  *m.mutable_resource_id() = Id(resource);
  m.set_trans_type(map_transmission::WORK_TRACK);
  *m.mutable_related_chassis_map_id() = Id(chassis);
  *m.mutable_related_controller_id() = Id(controller);
  return m;
}

// The three tasks share values in pairs, so each kind picks a distinct subset: resource 0x80
// belongs to the first and third, chassis map 0xA0 to the first two, controller 0xD0 to the last
// two.
TEST(OpsRecordsOnMariaDb, SyncTaskListHookSelectsByItsConditionKind) {
  const std::vector all = {SyncTask(0x10, 0x80, 0xA0, 0xC0), SyncTask(0x20, 0x90, 0xA0, 0xD0),
                           SyncTask(0x30, 0x80, 0xB0, 0xD0)};
  // Sets the condition kind, then lets the case's lambda fill the fields that kind reads.
  auto filter = [](ut::ListUpDownSyncTaskCondition kind, auto set) {
    ut::ListUpDownSyncTaskReq req;
    req.mutable_filter()->set_condition(kind);
    set(*req.mutable_filter());
    return req;
  };
  // The id 0x99 matches no task, so only two rows are expected for three ids. The undeclared kind
  // 9 adds no condition, so every stored task comes back.
  const struct {
    std::string name;
    ut::ListUpDownSyncTaskReq req;
    std::vector<ut::UpDownSyncTaskInfo> want;
  } cases[] = {
      {"by ids",
       filter(ut::LIST_UP_DOWN_SYNC_BY_IDS,
              [](auto& f) {
                *f.mutable_ids() = Ids({Id(0x30), Id(0x10), Id(0x99)});
              }),
       {all[0], all[2]}},
      {"by resource ids",
       filter(ut::LIST_UP_DOWN_SYNC_BY_RESOURCE_IDS,
              [](auto& f) { *f.mutable_resource_ids() = Ids({Id(0x90)}); }),
       {all[1]}},
      {"by chassis map",
       filter(ut::LIST_UP_DOWN_SYNC_BY_RELATED_CHASSIS_ID,
              [](auto& f) { *f.mutable_related_chassis_map_id() = Id(0xA0); }),
       {all[0], all[1]}},
      {"by controller",
       filter(ut::LIST_UP_DOWN_SYNC_BY_RELATED_CONTROLLER_ID,
              [](auto& f) { *f.mutable_related_controller_id() = Id(0xD0); }),
       {all[1], all[2]}},
      {"a 15-byte controller matches nothing",
       filter(ut::LIST_UP_DOWN_SYNC_BY_RELATED_CONTROLLER_ID,
              [](auto& f) { *f.mutable_related_controller_id() = Id(0xD0, 15); }),
       {}},
      {"an unknown kind lists all", filter(static_cast<ut::ListUpDownSyncTaskCondition>(9), [](auto&) {}),
       all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The hook gets an empty query, and its result goes through Narrowed to StoreAndRead, so the
    // condition is applied to the stored rows.
    ExpectSame(StoreAndRead<UpDownSyncTaskInfoORM>(all, Narrowed(BeforeListUpDownSyncTask(c.req, Ctx(), {}))),
               c.want);
  }
}

}  // namespace
