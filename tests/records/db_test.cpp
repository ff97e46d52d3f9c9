// The record tables on a real MariaDB server: created from the column tables,
// filled from ToORM, read back through ToPB and narrowed by the list hooks.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "mariadb/mariadb.h"
#include "records/fill.h"
#include "records/helpers.h"
#include "records/records.h"

namespace {

using google::protobuf::util::MessageDifferencer;
using namespace teleop::records;
using namespace teleop::testing;
namespace orm = teleop::orm;
namespace mtm = manage_task_map;

// Stores the records, then reads back the rows `where` selects, as records.
template <class Row, class Msg>
std::vector<Msg> StoreAndRead(const std::vector<Msg>& records, const orm::Query& where = {}) {
  MariaDb& db = MariaDb::Get();
  EXPECT_EQ(db.CreateTable<Row>(), std::nullopt);
  for (const Msg& m : records) {
    auto [row, err] = ToORM(m, Ctx());
    EXPECT_EQ(err, std::nullopt);
    EXPECT_EQ(db.Insert(row), std::nullopt);
  }
  auto [rows, err] = db.Read<Row>(where);
  EXPECT_EQ(err, std::nullopt);
  std::vector<Msg> out;
  for (const Row& row : rows) {
    auto [m, err2] = ToPB(row, Ctx());
    EXPECT_EQ(err2, std::nullopt);
    out.push_back(std::move(m));
  }
  return out;
}

template <class Msg>
std::vector<Msg> StoreAndRead(const std::vector<Msg>& records, const orm::Listed& narrowed) {
  EXPECT_EQ(narrowed.error, std::nullopt);
  return StoreAndRead<RowOf<Msg>>(records, narrowed.value.value_or(orm::Query{}));
}

template <class Msg>
void ExpectSame(const std::vector<Msg>& got, const std::vector<Msg>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(MessageDifferencer::Equals(got[i], want[i])) << got[i].DebugString() << "\nwant\n"
                                                             << want[i].DebugString();
  }
}

template <class Msg>
class RecordsOnMariaDb : public ::testing::Test {};
TYPED_TEST_SUITE(RecordsOnMariaDb, RecordMessages);

TYPED_TEST(RecordsOnMariaDb, EveryColumnIsStoredAndReadBack) {
  const std::vector records = {Filled<TypeParam>(1), Filled<TypeParam>(2), Filled<TypeParam>(3)};
  ExpectSame(StoreAndRead<RowOf<TypeParam>>(records), records);
}

// A record with its key and one more identifier set, and everything else as a
// stored record reads back (absent identifiers and messages present).
template <class Msg>
Msg Stored(int key, void (*set)(Msg&) = nullptr) {
  Msg m;
  const auto* key_field = Msg::descriptor()->FindFieldByLowercaseName("id");
  *static_cast<utils::UUID*>(m.GetReflection()->MutableMessage(&m, key_field)) = Id(key);
  if (set != nullptr) set(m);
  return ToPB(ToORM(m, Ctx()).value, Ctx()).value;
}

TEST(ListHooksOnMariaDb, PointsOfInterestByIdentifiers) {
  const std::vector all = {Stored<mtm::PointOfInterest>(1), Stored<mtm::PointOfInterest>(20),
                           Stored<mtm::PointOfInterest>(40)};
  mtm::ListPoiReq req;
  *req.mutable_filter()->mutable_ids() = Ids({Id(40), Id(1), Id(99)});
  ExpectSame(StoreAndRead(all, BeforeListPoi(req, Ctx(), {})), {all[0], all[2]});
}

TEST(ListHooksOnMariaDb, MapsByCustomerAndNextVersion) {
  const std::vector all = {
      Stored<mtm::MapData>(1, [](auto& m) { *m.mutable_customerid() = Id(100); }),
      Stored<mtm::MapData>(20,
                           [](auto& m) {
                             *m.mutable_customerid() = Id(100);
                             *m.mutable_nextversion() = Id(1);
                           }),
      Stored<mtm::MapData>(40, [](auto& m) { *m.mutable_customerid() = Id(120); }),
  };
  mtm::ListMapReq req;
  *req.mutable_filter()->mutable_customerid() = Id(100);
  ExpectSame(StoreAndRead(all, BeforeListMap(req, Ctx(), {})), {all[0], all[1]});
  *req.mutable_filter()->mutable_nextversion() = Id(1);
  ExpectSame(StoreAndRead(all, BeforeListMap(req, Ctx(), {})), {all[1]});
  req.mutable_filter()->mutable_customerid()->clear_uuid();  // 0x00 matches no 16-byte identifier
  ExpectSame(StoreAndRead(all, BeforeListMap(req, Ctx(), {})), {});
}

TEST(ListHooksOnMariaDb, MapZoneRelationsByMapZoneAndDeletion) {
  const std::vector all = {
      Stored<mtm::MapZoneRelation>(1,
                                   [](auto& m) {
                                     *m.mutable_map_id() = Id(100);
                                     *m.mutable_zone_id() = Id(200);
                                   }),
      Stored<mtm::MapZoneRelation>(20,
                                   [](auto& m) {
                                     *m.mutable_map_id() = Id(100);
                                     m.mutable_deletedat()->set_seconds(1700000000);
                                   }),
      Stored<mtm::MapZoneRelation>(40, [](auto& m) { *m.mutable_map_id() = Id(120); }),
  };
  mtm::ListMapZoneRelationReq req;
  ExpectSame(StoreAndRead(all, BeforeListMapZoneRelation(req, Ctx(), {})), all);
  *req.mutable_filter()->mutable_mapid() = Id(100);
  ExpectSame(StoreAndRead(all, BeforeListMapZoneRelation(req, Ctx(), {})), {all[0]});
  req.mutable_filter()->set_isdeleted(true);
  ExpectSame(StoreAndRead(all, BeforeListMapZoneRelation(req, Ctx(), {})), {all[1]});
  *req.mutable_filter()->mutable_zoneid() = Id(200);
  ExpectSame(StoreAndRead(all, BeforeListMapZoneRelation(req, Ctx(), {})), {});
}

TEST(ListHooksOnMariaDb, ZoneDataByIdentifiersAndList) {
  const std::vector all = {
      Stored<mtm::ZoneData>(1, [](auto& m) { *m.mutable_customerid() = Id(100); }),
      Stored<mtm::ZoneData>(20,
                            [](auto& m) {
                              *m.mutable_customerid() = Id(100);
                              *m.mutable_zonenativeid() = Id(7);
                            }),
      Stored<mtm::ZoneData>(40, [](auto& m) { *m.mutable_zonenativeid() = Id(7); }),
  };
  mtm::ListZoneDataReq req;
  req.mutable_filter()->mutable_ids();  // empty: no condition
  ExpectSame(StoreAndRead(all, BeforeListZoneData(req, Ctx(), {})), all);
  *req.mutable_filter()->mutable_zonenativeid() = Id(7);
  ExpectSame(StoreAndRead(all, BeforeListZoneData(req, Ctx(), {})), {all[1], all[2]});
  *req.mutable_filter()->mutable_ids() = Ids({Id(1), Id(40)});
  ExpectSame(StoreAndRead(all, BeforeListZoneData(req, Ctx(), {})), {all[2]});
  *req.mutable_filter()->mutable_customerid() = Id(100);
  ExpectSame(StoreAndRead(all, BeforeListZoneData(req, Ctx(), {})), {});
}

TEST(ListHooksOnMariaDb, ZoneInfosByDeletionAndList) {
  const std::vector all = {
      Stored<mtm::ZoneInfo>(1),
      Stored<mtm::ZoneInfo>(20, [](auto& m) { m.mutable_deletedat()->set_seconds(1700000000); }),
      Stored<mtm::ZoneInfo>(40),
  };
  mtm::ListZoneInfoReq req;
  *req.mutable_filter()->mutable_ids() = Ids({Id(1), Id(20)});
  ExpectSame(StoreAndRead(all, BeforeListZoneInfo(req, Ctx(), {})), {all[0]});
  req.mutable_filter()->set_isdeleted(true);
  ExpectSame(StoreAndRead(all, BeforeListZoneInfo(req, Ctx(), {})), {all[1]});
}

TEST(ListHooksOnMariaDb, BareKeysAreStoredAsGiven) {
  // Without a default the key is the record's own, all zero when it has none,
  // so a second record without one collides.
  MariaDb& db = MariaDb::Get();
  ASSERT_EQ(db.CreateTable<ZoneVerificationORM>(), std::nullopt);
  const auto row = ToORM(mtm::ZoneVerification{}, Ctx()).value;
  EXPECT_EQ(db.Insert(row), std::nullopt);
  const auto again = db.Insert(row);
  ASSERT_TRUE(again);
  EXPECT_NE(again->find("Duplicate"), std::string::npos) << *again;
  auto [rows, err] = db.Read<ZoneVerificationORM>();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(ToPB(rows[0], Ctx()).value.id().uuid(), std::string(16, '\0'));
}

TEST(ListHooksOnMariaDb, SegmentsByIdentifiers) {
  const std::vector all = {Stored<mtm::Seg>(1), Stored<mtm::Seg>(20), Stored<mtm::Seg>(40)};
  mtm::ListSegReq req;
  *req.mutable_filter()->mutable_ids() = Ids({Id(20)});
  ExpectSame(StoreAndRead(all, BeforeListSeg(req, Ctx(), {})), {all[1]});
}

TEST(ListHooksOnMariaDb, SegmentPointRelationsByPointSegmentAndDeletion) {
  const std::vector all = {
      Stored<mtm::SegPoiRelation>(1,
                                  [](auto& m) {
                                    *m.mutable_segid() = Id(100);
                                    *m.mutable_poiid() = Id(200);
                                  }),
      Stored<mtm::SegPoiRelation>(20, [](auto& m) { *m.mutable_poiid() = Id(200); }),
      Stored<mtm::SegPoiRelation>(40,
                                  [](auto& m) {
                                    *m.mutable_poiid() = Id(200);
                                    m.mutable_deletedat()->set_seconds(1);
                                  }),
  };
  mtm::ListSegPoiRelationReq req;
  *req.mutable_filter()->mutable_poiid() = Id(200);
  ExpectSame(StoreAndRead(all, BeforeListSegPoiRelation(req, Ctx(), {})), {all[0], all[1]});
  *req.mutable_filter()->mutable_segid() = Id(100);
  ExpectSame(StoreAndRead(all, BeforeListSegPoiRelation(req, Ctx(), {})), {all[0]});
  req.mutable_filter()->clear_segid();
  req.mutable_filter()->set_isdeleted(true);
  ExpectSame(StoreAndRead(all, BeforeListSegPoiRelation(req, Ctx(), {})), {all[2]});
}

TEST(ListHooksOnMariaDb, EditLayoutsByIdentifiers) {
  const std::vector all = {Stored<mtm::EditLayouts>(1, [](auto& m) { m.set_order(3); }),
                           Stored<mtm::EditLayouts>(20, [](auto& m) { m.set_order(-1); }),
                           Stored<mtm::EditLayouts>(40)};
  mtm::ListEditLayoutReq req;
  *req.mutable_filter()->mutable_ids() = Ids({Id(1), Id(40)});
  ExpectSame(StoreAndRead(all, BeforeListEditLayout(req, Ctx(), {})), {all[0], all[2]});
}

TEST(ListHooksOnMariaDb, AKeyLeftOutIsMadeByTheDatabaseAndAbsentMessagesAreNull) {
  MariaDb& db = MariaDb::Get();
  ASSERT_EQ(db.CreateTable<PointOfInterestORM>(), std::nullopt);
  ASSERT_EQ(db.Insert(ToORM(mtm::PointOfInterest{}, Ctx()).value, {"id"}), std::nullopt);
  auto [rows, err] = db.Read<PointOfInterestORM>();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].Id, orm::Identifier{});
  auto [nulls, err2] = db.Select(
      "SELECT COUNT(*) FROM point_of_interests WHERE start_point IS NULL AND rectangle IS NULL AND "
      "take_lift_point IS NULL AND created_at IS NULL",
      {}, {orm::Kind::kInt64});
  ASSERT_EQ(err2, std::nullopt);
  EXPECT_EQ(nulls, (Rows{{int64_t{1}}}));
  const auto back = ToPB(rows[0], Ctx()).value;
  EXPECT_TRUE(back.has_start_point() && back.has_rectangle() && !back.has_created_at());
}

// Alerts, work orders, consumables, sessions, tokens and sync tasks.

// What a record reads back as after a round trip in memory.
template <class Msg>
Msg Normal(const Msg& m) {
  return ToPB(ToORM(m, Ctx()).value, Ctx()).value;
}

TEST(OpsRecordsOnMariaDb, AbsentMaterialsAndSpansAreNull) {
  mtm::WorkOrder order;
  order.set_name("no materials");
  ExpectSame(StoreAndRead<WorkOrderORM>(std::vector{order}), {Normal(order)});
  auto [nulls, err] =
      MariaDb::Get().Select("SELECT COUNT(*) FROM work_orders WHERE materials IS NULL AND created_at IS NULL",
                            {}, {orm::Kind::kInt64});
  ASSERT_EQ(err, std::nullopt);
  EXPECT_EQ(nulls, (Rows{{int64_t{1}}}));

  mtm::ConsumableType spent;
  *spent.mutable_id() = Id(0x50);
  spent.mutable_life()->set_seconds(-1);
  spent.mutable_life()->set_nanos(-500'000'000);
  ExpectSame(StoreAndRead<ConsumableTypeORM>(std::vector{spent, mtm::ConsumableType{}}),
             {Normal(mtm::ConsumableType{}), spent});
  auto [spans, err2] =
      MariaDb::Get().Select("SELECT COUNT(*) FROM consumable_types WHERE life = ? OR life IS NULL",
                            {int64_t{-1'500'000'000}}, {orm::Kind::kInt64});
  ASSERT_EQ(err2, std::nullopt);
  EXPECT_EQ(spans, (Rows{{int64_t{2}}}));
}

TEST(OpsRecordsOnMariaDb, SessionKeysComeFromTheRecordOnly) {
  MariaDb& db = MariaDb::Get();
  ASSERT_EQ(db.CreateTable<SessionInfoORM>(), std::nullopt);
  const auto keyless = ToORM(mtm::SessionInfo{}, Ctx()).value;
  EXPECT_TRUE(db.Insert(keyless, {"id"}));  // no default to make one
  EXPECT_EQ(db.Insert(keyless), std::nullopt);
  EXPECT_TRUE(db.Insert(keyless));  // records without a key share the all-zero one
  auto [rows, err] = db.Read<SessionInfoORM>();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Id, orm::Identifier{});
}

TEST(ListHooksOnMariaDb, UpDownSyncTasksByTheConditionKind) {
  namespace ut = updown_trans_task;
  auto task = [](int key, int resource, int chassis, int controller) {
    ut::UpDownSyncTaskInfo m;
    *m.mutable_id() = Id(key);
    m.set_sync_type(ut::SYNC_DOWNLOAD);
    m.set_robot_id("robot");
    *m.mutable_resource_id() = Id(resource);
    *m.mutable_related_chassis_map_id() = Id(chassis);
    *m.mutable_related_controller_id() = Id(controller);
    return Normal(m);
  };
  const std::vector all = {task(0x10, 0x80, 0xA0, 0xC0), task(0x20, 0x90, 0xA0, 0xD0),
                           task(0x30, 0x80, 0xB0, 0xD0)};
  ut::ListUpDownSyncTaskReq req;
  auto* f = req.mutable_filter();
  *f->mutable_ids() = Ids({Id(0x30), Id(0x10), Id(0x99)});
  *f->mutable_resource_ids() = Ids({Id(0x90)});
  *f->mutable_related_chassis_map_id() = Id(0xA0);
  *f->mutable_related_controller_id() = Id(0xD0);
  const struct {
    int kind;
    std::vector<ut::UpDownSyncTaskInfo> want;
  } cases[] = {{0, {all[0], all[2]}}, {1, {all[1]}}, {2, {all[0], all[1]}}, {3, {all[1], all[2]}}, {9, all}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    f->set_condition(static_cast<ut::ListUpDownSyncTaskCondition>(c.kind));
    ExpectSame(StoreAndRead(all, BeforeListUpDownSyncTask(req, Ctx(), {})), c.want);
  }
  f->set_condition(ut::LIST_UP_DOWN_SYNC_BY_RELATED_CONTROLLER_ID);
  *f->mutable_related_controller_id() = Id(0xD0, 15);  // bound as it is: matches no 16-byte identifier
  ExpectSame(StoreAndRead(all, BeforeListUpDownSyncTask(req, Ctx(), {})), {});
}

}  // namespace
