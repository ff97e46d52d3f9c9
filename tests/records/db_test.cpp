// The record tables on a real MariaDB server: created from the column tables,
// filled from ToORM, read back through ToPB and narrowed by the list hooks.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <variant>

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
  // Every database step reports failure as an optional message that is nullopt on success. EXPECT
  // rather than ASSERT lets the later steps still run and report, so one failed insert does not
  // hide what the read returns.
  MariaDb& db = MariaDb::Get();
  // The tests call this helper several times in a row with the same records and expect every
  // insert to succeed. A second insert of a key is reported as a duplicate (see
  // BareKeysAreStoredAsGiven), so these repeated calls pass only if CreateTable leaves the table
  // empty each time.
  EXPECT_EQ(db.CreateTable<Row>(), std::nullopt);
  for (const Msg& m : records) {
    // ToORM and ToPB return a value and an optional error together, unpacked here with structured
    // bindings. The same Ctx() is passed both ways.
    auto [row, err] = ToORM(m, Ctx());
    EXPECT_EQ(err, std::nullopt);
    EXPECT_EQ(db.Insert(row), std::nullopt);
  }
  // An empty Query, the default, reads every row. ExpectSame compares by position, so the wanted
  // lists follow the order rows come back in. In AbsentMaterialsAndSpansAreNull the keyless record
  // is wanted before the Id(0x50) one, although it was inserted after it, so that order is not
  // insertion order.
  auto [rows, err] = db.Read<Row>(where);
  EXPECT_EQ(err, std::nullopt);
  std::vector<Msg> out;
  for (const Row& row : rows) {
    // err2 avoids shadowing err from the read above.
    auto [m, err2] = ToPB(row, Ctx());
    EXPECT_EQ(err2, std::nullopt);
    // Each message is moved in to avoid a copy, since m is not used after the push.
    out.push_back(std::move(m));
  }
  return out;
}

// Overload for the list hooks. A hook returns an orm::Listed whose error must be empty. Its
// optional query narrows the read. When the hook gives no query, the empty Query reads all rows.
// The row type comes from RowOf<Msg>, so callers name only the message type.
template <class Msg>
std::vector<Msg> StoreAndRead(const std::vector<Msg>& records, const orm::Listed& narrowed) {
  EXPECT_EQ(narrowed.error, std::nullopt);
  return StoreAndRead<RowOf<Msg>>(records, narrowed.value.value_or(orm::Query{}));
}

template <class Msg>
void ExpectSame(const std::vector<Msg>& got, const std::vector<Msg>& want) {
  // ASSERT returns from this helper on a size mismatch, so the loop below never indexes past
  // either vector.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    // MessageDifferencer::Equals also compares field presence. An absent submessage and a present
    // empty one therefore differ, which is why the wanted records are first normalised through a
    // round trip (see Stored and Normal).
    EXPECT_TRUE(MessageDifferencer::Equals(got[i], want[i])) << got[i].DebugString() << "\nwant\n"
                                                             << want[i].DebugString();
  }
}

// Empty fixture. Each type in RecordMessages gets its own copy of every TYPED_TEST below.
template <class Msg>
class RecordsOnMariaDb : public ::testing::Test {};
TYPED_TEST_SUITE(RecordsOnMariaDb, RecordMessages);

// The server holds each text of `m` as its UTF-8 bytes. Reading back alone
// cannot show it: a connection in another charset than the columns' reads its
// text back intact from characters stored wrong.
template <class Msg>
void ExpectTextsStoredAsSent(const Msg& m) {
  // Schema columns and ORM values are paired by index. The loop stops at the shorter list so
  // neither is read past its end.
  const auto& table = RowOf<Msg>::Schema();
  const auto values = ToORM(m, Ctx()).value.Values();
  for (size_t i = 0; i < table.columns.size() && i < values.size(); ++i) {
    // get_if yields nullptr when the value holds another alternative, such as a number or a null,
    // so only values actually held as strings are checked.
    const auto* text = std::get_if<std::string>(&values[i]);
    if (table.columns[i].kind != orm::Kind::kText || text == nullptr) continue;
    SCOPED_TRACE(table.columns[i].name);
    std::string hex;
    // Each byte becomes two uppercase hex digits, to match the form SQL HEX() returns. For byte
    // 0xF0: c >> 4 is 15, giving 'F', and c & 15 is 0, giving '0'. The unsigned char keeps bytes
    // of 0x80 and up from indexing with a negative value.
    for (const unsigned char c : *text) {
      hex += "0123456789ABCDEF"[c >> 4];
      hex += "0123456789ABCDEF"[c & 15];
    }
    // Table and column names are spliced into backticks, while the hex text is bound as a
    // parameter. The comparison is made on the stored bytes rather than on characters, so any
    // charset conversion on the way in would change the count.
    auto [count, err] =
        MariaDb::Get().Select("SELECT COUNT(*) FROM `" + std::string(table.name) + "` WHERE HEX(`" +
                                  std::string(table.columns[i].name) + "`) = ?",
                              {hex}, {orm::Kind::kInt64});
    EXPECT_EQ(err, std::nullopt);
    // One result row with one int64 column: exactly one stored row holds these bytes.
    EXPECT_EQ(count, (Rows{{int64_t{1}}}));
  }
}

TYPED_TEST(RecordsOnMariaDb, EveryColumnIsStoredAndReadBack) {
  // The last as sites name things, with a 4-byte character utf8mb3 cannot hold.
  const std::vector records = {Filled<TypeParam>(1), Filled<TypeParam>(2), Filled<TypeParam>(3),
                               Filled<TypeParam>(4, "楼层 B2 🛗 ")};
  // The default query reads all four rows. They must equal the input one for one and in the given
  // order, so every column survives the trip to the server and back.
  ExpectSame(StoreAndRead<RowOf<TypeParam>>(records), records);
  // Only the last record carries the text with the 4-byte character, so only its bytes are checked
  // on the server.
  ExpectTextsStoredAsSent(records.back());
}

// A record with its key and one more identifier set, and everything else as a
// stored record reads back (absent identifiers and messages present).
template <class Msg>
Msg Stored(int key, void (*set)(Msg&) = nullptr) {
  // The key field is found by reflection under the name "id", so one template serves every record
  // type whose key field has that name.
  Msg m;
  const auto* key_field = Msg::descriptor()->FindFieldByLowercaseName("id");
  *static_cast<utils::UUID*>(m.GetReflection()->MutableMessage(&m, key_field)) = Id(key);
  // The optional callback sets the extra fields. Without one, only the key is set.
  if (set != nullptr) set(m);
  // Passing the record through ToORM and ToPB in memory gives it the shape rows read back with.
  // Comparisons with the database results then see equal presence of fields.
  return ToPB(ToORM(m, Ctx()).value, Ctx()).value;
}

// Rows come back in key order (1, then 40), not in the request's order, and Id(99), which was
// never stored, adds nothing.
TEST(ListHooksOnMariaDb, PointsOfInterestByIdentifiers) {
  const std::vector all = {Stored<mtm::PointOfInterest>(1), Stored<mtm::PointOfInterest>(20),
                           Stored<mtm::PointOfInterest>(40)};
  mtm::ListPoiReq req;
  *req.mutable_filter()->mutable_ids() = Ids({Id(40), Id(1), Id(99)});
  ExpectSame(StoreAndRead(all, BeforeListPoi(req, Ctx(), {})), {all[0], all[2]});
}

// Customer 100 matches keys 1 and 20. Adding next version 1 ANDs a second condition, which leaves
// only 20. A customer identifier that is present but emptied is still applied and matches nothing.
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

// Key 20 shares map 100 but carries a deletion time. The cases trace how the filter treats
// deletion: no filter at all returns every row, including the deleted one.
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
  // With no filter message, no condition applies, so even the deleted record 20 is listed.
  ExpectSame(StoreAndRead(all, BeforeListMapZoneRelation(req, Ctx(), {})), all);
  *req.mutable_filter()->mutable_mapid() = Id(100);
  // Map 100 covers keys 1 and 20, but only 1 returns: once a filter is present, deleted rows are
  // hidden unless isdeleted is set.
  ExpectSame(StoreAndRead(all, BeforeListMapZoneRelation(req, Ctx(), {})), {all[0]});
  req.mutable_filter()->set_isdeleted(true);
  // isdeleted flips to deleted rows only, so key 20 is listed and key 1 is not.
  ExpectSame(StoreAndRead(all, BeforeListMapZoneRelation(req, Ctx(), {})), {all[1]});
  *req.mutable_filter()->mutable_zoneid() = Id(200);
  // Key 20 has no zone, so adding zone 200 excludes it as well.
  ExpectSame(StoreAndRead(all, BeforeListMapZoneRelation(req, Ctx(), {})), {});
}

// Zone native id 7 is on keys 20 and 40. Customer 100 is on 1 and 20. Identifier lists AND with
// the other conditions.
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
  // Here an empty identifier list adds no condition, unlike the sub-task and board hooks further
  // down, where an empty list matches no row.
  ExpectSame(StoreAndRead(all, BeforeListZoneData(req, Ctx(), {})), all);
  *req.mutable_filter()->mutable_zonenativeid() = Id(7);
  ExpectSame(StoreAndRead(all, BeforeListZoneData(req, Ctx(), {})), {all[1], all[2]});
  *req.mutable_filter()->mutable_ids() = Ids({Id(1), Id(40)});
  // The identifiers {1, 40} intersected with native id 7 ({20, 40}) leave only 40.
  ExpectSame(StoreAndRead(all, BeforeListZoneData(req, Ctx(), {})), {all[2]});
  *req.mutable_filter()->mutable_customerid() = Id(100);
  // Key 40 has no customer, so customer 100 removes the last match.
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
  // Key 20 is requested but was deleted, so a filter without isdeleted drops it and only key 1
  // remains.
  ExpectSame(StoreAndRead(all, BeforeListZoneInfo(req, Ctx(), {})), {all[0]});
  req.mutable_filter()->set_isdeleted(true);
  // isdeleted keeps the same identifier list and now returns only the deleted record.
  ExpectSame(StoreAndRead(all, BeforeListZoneInfo(req, Ctx(), {})), {all[1]});
}

TEST(ListHooksOnMariaDb, BareKeysAreStoredAsGiven) {
  // Without a default the key is the record's own, all zero when it has none,
  // so a second record without one collides.
  MariaDb& db = MariaDb::Get();
  // CreateTable reports its failure as a message. ASSERT stops the test here because the inserts
  // below need the table.
  ASSERT_EQ(db.CreateTable<ZoneVerificationORM>(), std::nullopt);
  const auto row = ToORM(mtm::ZoneVerification{}, Ctx()).value;
  EXPECT_EQ(db.Insert(row), std::nullopt);
  // The same row again, with the same key: the insert must fail and its message must name the
  // duplicate.
  const auto again = db.Insert(row);
  ASSERT_TRUE(again);
  EXPECT_NE(again->find("Duplicate"), std::string::npos) << *again;
  auto [rows, err] = db.Read<ZoneVerificationORM>();
  // The failed insert left nothing behind: one row only.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(ToPB(rows[0], Ctx()).value.id().uuid(), std::string(16, '\0'));
}

TEST(ListHooksOnMariaDb, SegmentsByIdentifiers) {
  // Id(20) alone selects the middle record.
  const std::vector all = {Stored<mtm::Seg>(1), Stored<mtm::Seg>(20), Stored<mtm::Seg>(40)};
  mtm::ListSegReq req;
  *req.mutable_filter()->mutable_ids() = Ids({Id(20)});
  ExpectSame(StoreAndRead(all, BeforeListSeg(req, Ctx(), {})), {all[1]});
}

// All three records carry point 200. Key 40 is deleted (seconds 1), so a plain filter on point 200
// returns keys 1 and 20.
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
  // Segment 100 is only on key 1.
  ExpectSame(StoreAndRead(all, BeforeListSegPoiRelation(req, Ctx(), {})), {all[0]});
  // The segment condition is cleared before asking for deleted rows. Otherwise key 40, which has
  // no segment, would be excluded too.
  req.mutable_filter()->clear_segid();
  req.mutable_filter()->set_isdeleted(true);
  ExpectSame(StoreAndRead(all, BeforeListSegPoiRelation(req, Ctx(), {})), {all[2]});
}

TEST(ListHooksOnMariaDb, EditLayoutsByIdentifiers) {
  // Orders 3 and -1 check that signed values, negative included, survive storage. The identifier
  // list decides which rows return, whatever their order value.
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
  // The second argument names the columns left out of the insert, so the database must create the
  // key itself.
  ASSERT_EQ(db.Insert(ToORM(mtm::PointOfInterest{}, Ctx()).value, {"id"}), std::nullopt);
  auto [rows, err] = db.Read<PointOfInterestORM>();
  ASSERT_EQ(rows.size(), 1u);
  // The created key differs from an empty identifier.
  EXPECT_NE(rows[0].Id, orm::Identifier{});
  // One count checks all four message columns at once. It is 1 only if the single row has NULL in
  // each of them.
  auto [nulls, err2] = db.Select(
      "SELECT COUNT(*) FROM point_of_interests WHERE start_point IS NULL AND rectangle IS NULL AND "
      "take_lift_point IS NULL AND created_at IS NULL",
      {}, {orm::Kind::kInt64});
  ASSERT_EQ(err2, std::nullopt);
  EXPECT_EQ(nulls, (Rows{{int64_t{1}}}));
  const auto back = ToPB(rows[0], Ctx()).value;
  // A NULL column does not always read back as absent: start_point and rectangle come back present
  // (empty), while created_at stays absent.
  EXPECT_TRUE(back.has_start_point() && back.has_rectangle() && !back.has_created_at());
}

// Alerts, work orders, consumables, sessions, tokens and sync tasks.

// What a record reads back as after a round trip in memory.
template <class Msg>
Msg Normal(const Msg& m) {
  // Same normalising round trip as Stored, but it keeps whatever key the record already has.
  return ToPB(ToORM(m, Ctx()).value, Ctx()).value;
}

TEST(OpsRecordsOnMariaDb, AbsentMaterialsAndSpansAreNull) {
  // A work order with only a name set. Its materials and creation time must be stored as NULL, not
  // as empty values.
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
  // Seconds -1 and nanos -500,000,000 are stored as a single integer: -1 × 1,000,000,000 +
  // -500,000,000 = -1,500,000,000, the value queried below.
  spent.mutable_life()->set_seconds(-1);
  spent.mutable_life()->set_nanos(-500'000'000);
  // The empty consumable type has no key and sorts before Id(0x50), so it is wanted first although
  // it is inserted second.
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
  // The error is present: with the key column left out, the insert fails.
  EXPECT_TRUE(db.Insert(keyless, {"id"}));  // no default to make one
  // Sent with its own, empty key, the first insert succeeds.
  EXPECT_EQ(db.Insert(keyless), std::nullopt);
  EXPECT_TRUE(db.Insert(keyless));  // records without a key share the all-zero one
  auto [rows, err] = db.Read<SessionInfoORM>();
  // Of the three inserts, only the second stored a row.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Id, orm::Identifier{});
}

TEST(ListHooksOnMariaDb, UpDownSyncTasksByTheConditionKind) {
  namespace ut = updown_trans_task;
  // Each task gets its own key, resource, chassis map and controller. The same sync type and robot
  // for all means only those four values tell the tasks apart.
  auto task = [](int key, int resource, int chassis, int controller) {
    ut::UpDownSyncTaskInfo m;
    *m.mutable_id() = Id(key);
    m.set_sync_type(ut::SYNC_DOWNLOAD);
    m.set_robot_id("robot");
    *m.mutable_resource_id() = Id(resource);
    *m.mutable_related_chassis_map_id() = Id(chassis);
    *m.mutable_related_controller_id() = Id(controller);
    // Normalised, like Stored, so the comparison with read-back rows sees the same field presence.
    return Normal(m);
  };
  const std::vector all = {task(0x10, 0x80, 0xA0, 0xC0), task(0x20, 0x90, 0xA0, 0xD0),
                           task(0x30, 0x80, 0xB0, 0xD0)};
  ut::ListUpDownSyncTaskReq req;
  // All four filter values are set together. The condition below picks which one takes effect, so
  // each case isolates one of them.
  auto* f = req.mutable_filter();
  *f->mutable_ids() = Ids({Id(0x30), Id(0x10), Id(0x99)});
  *f->mutable_resource_ids() = Ids({Id(0x90)});
  *f->mutable_related_chassis_map_id() = Id(0xA0);
  *f->mutable_related_controller_id() = Id(0xD0);
  // Traced from the filter: kind 0 uses the identifiers (0x10, 0x30; 0x99 absent), kind 1 the
  // resource 0x90 (0x20), kind 2 chassis 0xA0 (0x10, 0x20), kind 3 controller 0xD0 (0x20, 0x30).
  // With kind 9, no condition narrows the list.
  const struct {
    int kind;
    std::vector<ut::UpDownSyncTaskInfo> want;
  } cases[] = {{0, {all[0], all[2]}}, {1, {all[1]}}, {2, {all[0], all[1]}}, {3, {all[1], all[2]}}, {9, all}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // The int is cast to the enum so kinds outside the named values, such as 9, can be set.
    f->set_condition(static_cast<ut::ListUpDownSyncTaskCondition>(c.kind));
    ExpectSame(StoreAndRead(all, BeforeListUpDownSyncTask(req, Ctx(), {})), c.want);
  }
  // The controller condition is chosen explicitly, so the shortened identifier below is the only
  // condition in play.
  f->set_condition(ut::LIST_UP_DOWN_SYNC_BY_RELATED_CONTROLLER_ID);
  *f->mutable_related_controller_id() = Id(0xD0, 15);  // bound as it is: matches no 16-byte identifier
  ExpectSame(StoreAndRead(all, BeforeListUpDownSyncTask(req, Ctx(), {})), {});
}

// Task, report and configuration records.

TEST(ListHooksOnMariaDb, TasksByCustomerAndNextVersion) {
  // Key 40 has next version 1 but no customer. That lets the combined conditions below be told
  // apart from either one alone.
  const std::vector all = {
      Stored<mtm::Task>(1, [](auto& m) { *m.mutable_customerid() = Id(100); }),
      Stored<mtm::Task>(20,
                        [](auto& m) {
                          *m.mutable_customerid() = Id(100);
                          *m.mutable_nextversion() = Id(1);
                        }),
      Stored<mtm::Task>(40, [](auto& m) { *m.mutable_nextversion() = Id(1); }),
  };
  mtm::ListTaskReq req;
  // Creating an empty filter adds no condition here, since none of these records is deleted.
  req.mutable_filter();
  ExpectSame(StoreAndRead(all, BeforeListTask(req, Ctx(), {})), all);
  *req.mutable_filter()->mutable_customerid() = Id(100);
  // Customer 100 matches keys 1 and 20. Adding next version 1 leaves only 20.
  ExpectSame(StoreAndRead(all, BeforeListTask(req, Ctx(), {})), {all[0], all[1]});
  *req.mutable_filter()->mutable_nextversion() = Id(1);
  ExpectSame(StoreAndRead(all, BeforeListTask(req, Ctx(), {})), {all[1]});
  // A customer identifier that is present but emptied still takes part and matches nothing.
  req.mutable_filter()->mutable_customerid()->clear_uuid();
  ExpectSame(StoreAndRead(all, BeforeListTask(req, Ctx(), {})), {});
}

TEST(ListHooksOnMariaDb, SubTaskRelationsByTaskSubTaskAndDeletion) {
  // Key 20 is deleted. The calls below first leave the filter absent, then create it empty, which
  // shows the difference between the two.
  const std::vector all = {
      Stored<mtm::SubTaskRelation>(1,
                                   [](auto& m) {
                                     *m.mutable_task_id() = Id(100);
                                     *m.mutable_sub_task_id() = Id(200);
                                     m.set_order(2);
                                   }),
      Stored<mtm::SubTaskRelation>(20,
                                   [](auto& m) {
                                     *m.mutable_task_id() = Id(100);
                                     m.mutable_deletedat()->set_seconds(1700000000);
                                   }),
      Stored<mtm::SubTaskRelation>(40, [](auto& m) { *m.mutable_task_id() = Id(120); }),
  };
  mtm::ListSubTaskRelationReq req;
  // No filter: all three, the deleted key 20 included.
  ExpectSame(StoreAndRead(all, BeforeListSubTaskRelation(req, Ctx(), {})), all);
  req.mutable_filter();
  // An empty filter already hides the deleted key 20, leaving 1 and 40.
  ExpectSame(StoreAndRead(all, BeforeListSubTaskRelation(req, Ctx(), {})), {all[0], all[2]});
  *req.mutable_filter()->mutable_task_id() = Id(100);
  // Task 100 is on 1 and 20, and 20 is still hidden as deleted.
  ExpectSame(StoreAndRead(all, BeforeListSubTaskRelation(req, Ctx(), {})), {all[0]});
  req.mutable_filter()->set_isdeleted(true);
  // isdeleted keeps task 100 and now returns only the deleted key 20.
  ExpectSame(StoreAndRead(all, BeforeListSubTaskRelation(req, Ctx(), {})), {all[1]});
  *req.mutable_filter()->mutable_sub_task_id() = Id(200);
  // Key 20 has no sub-task, so adding sub-task 200 leaves nothing.
  ExpectSame(StoreAndRead(all, BeforeListSubTaskRelation(req, Ctx(), {})), {});
}

TEST(ListHooksOnMariaDb, SubTasksByIdentifiersZoneAndNextVersion) {
  const std::vector all = {
      Stored<mtm::SubTask>(1, [](auto& m) { *m.mutable_zoneid() = Id(100); }),
      Stored<mtm::SubTask>(20,
                           [](auto& m) {
                             *m.mutable_zoneid() = Id(100);
                             *m.mutable_nextversion() = Id(7);
                             // Fills the desc field, whose name is also an SQL keyword, so the
                             // insert and read cover that column.
                             m.set_desc("keyword column");
                           }),
      Stored<mtm::SubTask>(40, [](auto& m) { m.set_type(task_center::SubTaskDescTypeStation); }),
  };
  mtm::ListSubTaskReq req;
  req.mutable_filter()->set_type(task_center::SubTaskDescTypeStation);  // never applied
  // Key 40 has the station type, yet all three return, so the type filter adds no condition.
  ExpectSame(StoreAndRead(all, BeforeListSubTask(req, Ctx(), {})), all);
  req.mutable_filter()->mutable_ids();  // present and empty: nothing matches
  ExpectSame(StoreAndRead(all, BeforeListSubTask(req, Ctx(), {})), {});
  *req.mutable_filter()->mutable_ids() = Ids({Id(1), Id(20), Id(40)});
  *req.mutable_filter()->mutable_zoneid() = Id(100);
  // The full identifier list admits all three, and zone 100 narrows them to 1 and 20.
  ExpectSame(StoreAndRead(all, BeforeListSubTask(req, Ctx(), {})), {all[0], all[1]});
  *req.mutable_filter()->mutable_nextversion() = Id(7);
  ExpectSame(StoreAndRead(all, BeforeListSubTask(req, Ctx(), {})), {all[1]});
}

TEST(ListHooksOnMariaDb, TaskSchedulesAlwaysByScheduleType) {
  // Keys 1 and 20 share task 100 but differ in schedule type. The -90 second duration checks that
  // negative spans round trip.
  const std::vector all = {
      Stored<mtm::TaskSchedule>(1, [](auto& m) { *m.mutable_taskid() = Id(100); }),
      Stored<mtm::TaskSchedule>(20,
                                [](auto& m) {
                                  *m.mutable_taskid() = Id(100);
                                  m.set_scheduletype(mtm::ScheduleTypeNormal);
                                  m.mutable_rundura()->set_seconds(-90);
                                }),
      Stored<mtm::TaskSchedule>(40, [](auto& m) { *m.mutable_robotid() = Id(100); }),
  };
  mtm::ListTaskScheduleReq req;
  // No filter: all three.
  ExpectSame(StoreAndRead(all, BeforeListTaskSchedule(req, Ctx(), {})), all);
  *req.mutable_filter()->mutable_taskid() = Id(100);
  // Task 100 is on keys 1 and 20, but only key 1 returns. The schedule type, left at its default,
  // is compared anyway and excludes the normal-type record 20.
  ExpectSame(StoreAndRead(all, BeforeListTaskSchedule(req, Ctx(), {})), {all[0]});
  req.mutable_filter()->set_scheduletype(mtm::ScheduleTypeNormal);
  // With the type set to normal, task 100 now yields key 20 instead.
  ExpectSame(StoreAndRead(all, BeforeListTaskSchedule(req, Ctx(), {})), {all[1]});
  *req.mutable_filter()->mutable_robotid() = Id(100);
  // Robot 100 is only on key 40, which lacks task 100.
  ExpectSame(StoreAndRead(all, BeforeListTaskSchedule(req, Ctx(), {})), {});
}

TEST(ListHooksOnMariaDb, TaskReportsByWindowAndDevices) {
  const int64_t t0 = 1700000000;
  std::vector<mtm::TaskReport> all;
  // Starts are t0, t0+50 and t0+100, each finishing 1000 seconds later. Devices are 100, 100 and
  // 120.
  for (const auto& [key, start, device] : {std::tuple{1, t0, 100}, {20, t0 + 50, 100}, {40, t0 + 100, 120}}) {
    all.push_back(Stored<mtm::TaskReport>(key));
    all.back().mutable_start_time()->set_seconds(start);
    all.back().mutable_finish_time()->set_seconds(start + 1000);
    *all.back().mutable_device_id() = Id(device);
  }
  mtm::ListTaskReportReq req;
  // Both bounds exclusive, both on start_time: only the middle one.
  req.mutable_filter()->mutable_start_time()->set_seconds(t0);
  // With only the lower bound set, key 1, which starts exactly at t0, still returns, so a lone
  // bound narrows nothing.
  ExpectSame(StoreAndRead(all, BeforeListTaskReport(req, Ctx(), {})), all);
  req.mutable_filter()->mutable_finish_time()->set_seconds(t0 + 100);
  // With both bounds set, only a start strictly between t0 and t0+100 passes: t0+50, key 20.
  ExpectSame(StoreAndRead(all, BeforeListTaskReport(req, Ctx(), {})), {all[1]});
  req.mutable_filter()->clear_start_time();
  req.mutable_filter()->clear_finish_time();
  req.mutable_filter()->mutable_device_ids();  // empty: no condition
  // An empty device list adds no condition.
  ExpectSame(StoreAndRead(all, BeforeListTaskReport(req, Ctx(), {})), all);
  *req.mutable_filter()->mutable_device_ids() = Ids({Id(120), Id(7)});
  // Device 7 was never stored, so only device 120, key 40, matches.
  ExpectSame(StoreAndRead(all, BeforeListTaskReport(req, Ctx(), {})), {all[2]});
  *req.mutable_filter()->mutable_device_id() = Id(100);
  // The single device 100 is ANDed with the device list {120, 7}, so nothing is left.
  ExpectSame(StoreAndRead(all, BeforeListTaskReport(req, Ctx(), {})), {});
}

TEST(ListHooksOnMariaDb, SubTaskReportsAndTraces) {
  const std::vector reports = {
      Stored<mtm::SubTaskReport>(1, [](auto& m) { *m.mutable_task_report_id() = Id(100); }),
      Stored<mtm::SubTaskReport>(20,
                                 [](auto& m) {
                                   *m.mutable_task_report_id() = Id(100);
                                   *m.mutable_sub_task_id() = Id(7);
                                   m.set_desc("keyword column");
                                 }),
      Stored<mtm::SubTaskReport>(40),
  };
  mtm::ListSubTaskReportReq req;
  *req.mutable_filter()->mutable_task_report_id() = Id(100);
  // Report 100 covers keys 1 and 20. Adding sub-task 7 leaves 20.
  ExpectSame(StoreAndRead(reports, BeforeListSubTaskReport(req, Ctx(), {})), {reports[0], reports[1]});
  *req.mutable_filter()->mutable_sub_task_id() = Id(7);
  ExpectSame(StoreAndRead(reports, BeforeListSubTaskReport(req, Ctx(), {})), {reports[1]});

  // Traces stored with key 0 get their numbers from the database, in order.
  MariaDb& db = MariaDb::Get();
  ASSERT_EQ(db.CreateTable<SubTaskTraceORM>(), std::nullopt);
  // The traces belong to reports 100, 120 and 100 and are given no key, so the database numbers
  // them 1, 2 and 3 in insert order.
  for (int report : {100, 120, 100}) {
    mtm::SubTaskTrace m;
    *m.mutable_sub_task_report_id() = Id(report);
    m.mutable_timestamp()->set_seconds(1700000000);
    ASSERT_EQ(db.Insert(ToORM(m, Ctx()).value), std::nullopt);
  }
  mtm::ListSubTaskTraceReq traces;
  *traces.mutable_filter()->mutable_sub_task_report_id() = Id(100);
  traces.mutable_filter()->mutable_timestamp()->set_seconds(5);  // never applied
  // The hook's query is read directly, without StoreAndRead, so the traces keep the numbers the
  // database gave them.
  auto [rows, err] = db.Read<SubTaskTraceORM>(*BeforeListSubTaskTrace(traces, Ctx(), {}).value);
  ASSERT_EQ(err, std::nullopt);
  ASSERT_EQ(rows.size(), 2u);
  // Traces 1 and 3 belong to report 100. The timestamp of 5 would exclude both if it were applied.
  EXPECT_EQ(rows[0].Id, 1);
  EXPECT_EQ(rows[1].Id, 3);
}

TEST(ListHooksOnMariaDb, DailyReportsByCustomerWindowAndRobot) {
  const int64_t t0 = 1700000000;
  const std::vector all = {
      Stored<mtm::DailyReport>(1,
                               [](auto& m) {
                                 *m.mutable_customer_id() = Id(100);
                                 // Key 1 starts exactly at t0 and has no finish time. Key 20
                                 // starts at t0+50 but finishes long after t0+100.
                                 m.mutable_start_time()->set_seconds(1700000000);
                               }),
      Stored<mtm::DailyReport>(20,
                               [](auto& m) {
                                 *m.mutable_customer_id() = Id(100);
                                 m.mutable_start_time()->set_seconds(1700000050);
                                 m.mutable_finish_time()->set_seconds(1800000000);
                               }),
      Stored<mtm::DailyReport>(40, [](auto& m) { m.mutable_start_time()->set_seconds(1700000050); }),
  };
  mtm::ListDailyReportReq req;
  *req.mutable_filter()->mutable_customer_id() = Id(100);
  ExpectSame(StoreAndRead(all, BeforeListDailyReport(req, Ctx(), {})), {all[0], all[1]});
  req.mutable_filter()->mutable_start_time()->set_seconds(t0);
  req.mutable_filter()->mutable_finish_time()->set_seconds(t0 + 100);
  // Key 20 returns although its finish time lies past t0+100, so the upper bound is not compared
  // with finish_time. Key 1 drops out because its start equals t0 and the lower bound is
  // exclusive.
  ExpectSame(StoreAndRead(all, BeforeListDailyReport(req, Ctx(), {})), {all[1]});

  const std::vector robots = {
      Stored<mtm::RobotDailyReport>(1, [](auto& m) { *m.mutable_daily_report_id() = Id(100); }),
      Stored<mtm::RobotDailyReport>(20,
                                    [](auto& m) {
                                      *m.mutable_daily_report_id() = Id(100);
                                      *m.mutable_robot_id() = Id(7);
                                    }),
      Stored<mtm::RobotDailyReport>(40, [](auto& m) { *m.mutable_robot_id() = Id(7); }),
  };
  mtm::ListRobotDailyReportReq robot_req;
  *robot_req.mutable_filter()->mutable_robot_id() = Id(7);
  // Robot 7 is on keys 20 and 40. Adding daily report 100 leaves 20.
  ExpectSame(StoreAndRead(robots, BeforeListRobotDailyReport(robot_req, Ctx(), {})), {robots[1], robots[2]});
  *robot_req.mutable_filter()->mutable_daily_report_id() = Id(100);
  ExpectSame(StoreAndRead(robots, BeforeListRobotDailyReport(robot_req, Ctx(), {})), {robots[1]});
}

TEST(ListHooksOnMariaDb, ConfigurationFilesAndGroupsBySearch) {
  // The search text sits in a different field of each record: the file name, the real config name
  // and the description.
  const std::vector files = {
      Stored<mtm::OperateConfigFile>(1,
                                     [](auto& m) {
                                       *m.mutable_customerid() = Id(100);
                                       m.set_filename("nav.yaml");
                                     }),
      Stored<mtm::OperateConfigFile>(20,
                                     [](auto& m) {
                                       *m.mutable_customerid() = Id(100);
                                       m.set_realconfigname("arm_nav");
                                     }),
      Stored<mtm::OperateConfigFile>(40, [](auto& m) { m.set_description("nav"); }),
  };
  mtm::ListConfigReq req;
  req.mutable_filter()->set_fuzzysearch("nav");
  // "nav" occurs in all three fields, so each record matches.
  ExpectSame(StoreAndRead(files, BeforeListConfig(req, Ctx(), {})), files);
  // The OR group never widens the customer condition.
  *req.mutable_filter()->mutable_customerid() = Id(100);
  ExpectSame(StoreAndRead(files, BeforeListConfig(req, Ctx(), {})), {files[0], files[1]});
  // "_" is a LIKE wildcard; quotes are data.
  req.mutable_filter()->set_fuzzysearch("m_nav");
  // The pattern "m_nav" matches "arm_nav" and not "nav.yaml", within the customer 100 records.
  ExpectSame(StoreAndRead(files, BeforeListConfig(req, Ctx(), {})), {files[1]});
  req.mutable_filter()->set_fuzzysearch("' OR 1=1 -- ");
  // The quote and the OR are compared as text, so this search matches no record.
  ExpectSame(StoreAndRead(files, BeforeListConfig(req, Ctx(), {})), {});
  req.mutable_filter()->clear_fuzzysearch();
  req.mutable_filter()->mutable_ids();
  // An empty identifier list on this hook matches no row.
  ExpectSame(StoreAndRead(files, BeforeListConfig(req, Ctx(), {})), {});

  const std::vector groups = {
      Stored<mtm::ConfigGroup>(1, [](auto& m) { m.set_groupname("north wing"); }),
      Stored<mtm::ConfigGroup>(20, [](auto& m) { m.set_groupname("south"); }),
  };
  mtm::ListConfigGroupReq group_req;
  group_req.mutable_filter()->set_fuzzysearch("north");
  // "north" matches the group name "north wing" only.
  ExpectSame(StoreAndRead(groups, BeforeListConfigGroup(group_req, Ctx(), {})), {groups[0]});
}

TEST(ListHooksOnMariaDb, ConfigurationRelationsKeepLiveOnes) {
  const std::vector group_configs = {
      Stored<mtm::GroupConfigRelation>(1,
                                       [](auto& m) {
                                         *m.mutable_group_id() = Id(100);
                                         *m.mutable_config_id() = Id(7);
                                       }),
      Stored<mtm::GroupConfigRelation>(20,
                                       [](auto& m) {
                                         *m.mutable_group_id() = Id(100);
                                         m.mutable_deletedat()->set_seconds(1700000000);
                                       }),
      Stored<mtm::GroupConfigRelation>(40, [](auto& m) { *m.mutable_config_id() = Id(7); }),
  };
  mtm::ListGroupConfigRelationReq gc;
  // No filter: every relation, the deleted key 20 included.
  ExpectSame(StoreAndRead(group_configs, BeforeListGroupConfigRelation(gc, Ctx(), {})), group_configs);
  *gc.mutable_filter()->mutable_groupid() = Id(100);
  // Group 100 is on keys 1 and 20, and the deleted 20 is hidden.
  ExpectSame(StoreAndRead(group_configs, BeforeListGroupConfigRelation(gc, Ctx(), {})), {group_configs[0]});
  gc.mutable_filter()->clear_groupid();
  *gc.mutable_filter()->mutable_ids() = Ids({Id(20), Id(40)});
  // Of the identifiers {20, 40}, only live key 40 remains.
  ExpectSame(StoreAndRead(group_configs, BeforeListGroupConfigRelation(gc, Ctx(), {})), {group_configs[2]});

  const std::vector robot_groups = {
      Stored<mtm::RobotGroupRelation>(1,
                                      [](auto& m) {
                                        *m.mutable_robot_id() = Id(7);
                                        *m.mutable_group_id() = Id(100);
                                      }),
      Stored<mtm::RobotGroupRelation>(20,
                                      [](auto& m) {
                                        *m.mutable_robot_id() = Id(7);
                                        m.mutable_deletedat()->set_seconds(1700000000);
                                      }),
  };
  mtm::ListRobotGroupRelationReq rg;
  *rg.mutable_filter()->mutable_ids() = Ids({Id(20)});  // not read by this hook
  // The hidden deleted key 20 is the one the ignored identifier list names, so only live key 1
  // returns.
  ExpectSame(StoreAndRead(robot_groups, BeforeListRobotGroupRelation(rg, Ctx(), {})), {robot_groups[0]});
  *rg.mutable_filter()->mutable_robotid() = Id(7);
  *rg.mutable_filter()->mutable_groupid() = Id(120);
  // Robot 7 and group 120 together match neither record.
  ExpectSame(StoreAndRead(robot_groups, BeforeListRobotGroupRelation(rg, Ctx(), {})), {});
}

TEST(ListHooksOnMariaDb, CompartmentsByIdentifiersHidingFinallyDeletedOnes) {
  const std::vector all = {
      Stored<mtm::CompartmentData>(1, [](auto& m) { m.set_softdelete(true); }),
      Stored<mtm::CompartmentData>(20, [](auto& m) { m.set_ensuredelete(true); }),
      Stored<mtm::CompartmentData>(40),
  };
  mtm::ListCompartmentDataReq req;
  // No filter: all three, whichever delete flag they carry.
  ExpectSame(StoreAndRead(all, BeforeListCompartmentData(req, Ctx(), {})), all);
  *req.mutable_filter()->mutable_ids() = Ids({Id(40), Id(20), Id(1), Id(99)});
  // The soft-deleted key 1 still returns. Key 20, with ensuredelete set, is hidden, and the
  // unknown Id(99) adds nothing.
  ExpectSame(StoreAndRead(all, BeforeListCompartmentData(req, Ctx(), {})), {all[0], all[2]});
}

TEST(ListHooksOnMariaDb, BoardsByIdentifiersKeepingLiveOnes) {
  const std::vector all = {
      Stored<mtm::BoardInfo>(1),
      Stored<mtm::BoardInfo>(20, [](auto& m) { m.mutable_deletedat()->set_seconds(1700000000); }),
      Stored<mtm::BoardInfo>(40),
  };
  mtm::ListBoardInfoReq req;
  // No filter includes the deleted key 20.
  ExpectSame(StoreAndRead(all, BeforeListBoardInfo(req, Ctx(), {})), all);
  req.mutable_filter();
  // An empty filter hides the deleted key 20.
  ExpectSame(StoreAndRead(all, BeforeListBoardInfo(req, Ctx(), {})), {all[0], all[2]});
  *req.mutable_filter()->mutable_ids() = Ids({Id(20), Id(1)});
  // Of the identifiers {20, 1}, the deleted 20 is hidden, leaving key 1.
  ExpectSame(StoreAndRead(all, BeforeListBoardInfo(req, Ctx(), {})), {all[0]});
  req.mutable_filter()->mutable_ids()->clear_uuids();  // an empty list matches no row
  ExpectSame(StoreAndRead(all, BeforeListBoardInfo(req, Ctx(), {})), {});
}

TEST(ListHooksOnMariaDb, OnlyTheAssociationKeyHasADatabaseDefault) {
  MariaDb& db = MariaDb::Get();
  ASSERT_EQ(db.CreateTable<BoardInfoORM>(), std::nullopt);
  // A board inserted without its key must fail, and the server's message must mention the missing
  // default.
  const auto no_default = db.Insert(ToORM(mtm::BoardInfo{}, Ctx()).value, {"id"});
  ASSERT_TRUE(no_default);
  EXPECT_NE(no_default->find("default"), std::string::npos) << *no_default;
  ASSERT_EQ(db.CreateTable<DeviceBoardAssociationORM>(), std::nullopt);
  // The association table gives its key column a default, so this insert succeeds without one.
  ASSERT_EQ(db.Insert(ToORM(mtm::DeviceBoardAssociation{}, Ctx()).value, {"id"}), std::nullopt);
  auto [rows, err] = db.Read<DeviceBoardAssociationORM>();
  ASSERT_EQ(rows.size(), 1u);
  // The key the database created is not the empty identifier.
  EXPECT_NE(rows[0].Id, orm::Identifier{});
}

TEST(ListHooksOnMariaDb, DeviceBoardAssociationsByDeviceBoardAndDeletion) {
  const std::vector all = {
      Stored<mtm::DeviceBoardAssociation>(1,
                                          [](auto& m) {
                                            *m.mutable_deviceid() = Id(100);
                                            *m.mutable_boardid() = Id(200);
                                          }),
      Stored<mtm::DeviceBoardAssociation>(20, [](auto& m) { *m.mutable_deviceid() = Id(100); }),
      Stored<mtm::DeviceBoardAssociation>(40,
                                          [](auto& m) {
                                            *m.mutable_deviceid() = Id(100);
                                            *m.mutable_boardid() = Id(200);
                                            m.mutable_deletedat()->set_seconds(1);
                                          }),
      Stored<mtm::DeviceBoardAssociation>(60, [](auto& m) { *m.mutable_boardid() = Id(200); }),
  };
  mtm::ListDeviceBoardAssociationReq req;
  *req.mutable_filter()->mutable_deviceid() = Id(100);
  // Device 100 is on keys 1, 20 and 40. Key 40 is deleted and hidden.
  ExpectSame(StoreAndRead(all, BeforeListDeviceBoardAssociation(req, Ctx(), {})), {all[0], all[1]});
  *req.mutable_filter()->mutable_boardid() = Id(200);
  // Board 200 narrows the live ones to key 1. Key 60 lacks device 100.
  ExpectSame(StoreAndRead(all, BeforeListDeviceBoardAssociation(req, Ctx(), {})), {all[0]});
}

TEST(ListHooksOnMariaDb, IotDevicesByIdentifiersNextVersionKindAndCustomer) {
  const std::vector all = {
      Stored<mtm::IotDevice>(1,
                             [](auto& m) {
                               m.set_type(mtm::IotDeviceTypeLift);
                               *m.mutable_customerid() = Id(100);
                             }),
      Stored<mtm::IotDevice>(20,
                             [](auto& m) {
                               m.set_type(mtm::IotDeviceTypeBs);
                               *m.mutable_customerid() = Id(100);
                               *m.mutable_nextversion() = Id(7);
                             }),
      Stored<mtm::IotDevice>(40, [](auto& m) { m.set_type(mtm::IotDeviceTypeLift); }),
  };
  mtm::ListIotDeviceReq req;
  req.mutable_filter()->mutable_ids();  // empty: no condition
  // An empty identifier list adds no condition.
  ExpectSame(StoreAndRead(all, BeforeListIotDevice(req, Ctx(), {})), all);
  req.mutable_filter()->set_type(mtm::IotDeviceTypeLift);
  // The lift type covers keys 1 and 40.
  ExpectSame(StoreAndRead(all, BeforeListIotDevice(req, Ctx(), {})), {all[0], all[2]});
  *req.mutable_filter()->mutable_customerid() = Id(100);
  // Customer 100 narrows the lift records to key 1.
  ExpectSame(StoreAndRead(all, BeforeListIotDevice(req, Ctx(), {})), {all[0]});
  *req.mutable_filter()->mutable_ids() = Ids({Id(20), Id(40)});
  // The identifiers {20, 40} AND with lift and customer 100, which leaves none.
  ExpectSame(StoreAndRead(all, BeforeListIotDevice(req, Ctx(), {})), {});
  req.clear_filter();
  *req.mutable_filter()->mutable_nextversion() = Id(7);
  // After the filter is cleared, the type left unset adds no condition: key 20, of type Bs,
  // returns by next version 7 alone.
  ExpectSame(StoreAndRead(all, BeforeListIotDevice(req, Ctx(), {})), {all[1]});
}

TEST(ListHooksOnMariaDb, IotVendorsByIdentifiersAndKind) {
  const std::vector all = {
      Stored<mtm::IotVendor>(1, [](auto& m) { m.set_type(mtm::IotDeviceTypeLift); }),
      Stored<mtm::IotVendor>(20, [](auto& m) { m.set_type(mtm::IotDeviceTypeBs); }),
      Stored<mtm::IotVendor>(40, [](auto& m) { m.set_type(mtm::IotDeviceTypeLift); }),
  };
  mtm::ListIotVendorReq req;
  *req.mutable_filter()->mutable_ids() = Ids({Id(20), Id(40)});
  // The identifiers 20 and 40 select the last two.
  ExpectSame(StoreAndRead(all, BeforeListIotVendor(req, Ctx(), {})), {all[1], all[2]});
  req.mutable_filter()->set_type(mtm::IotDeviceTypeLift);
  // Adding the lift type drops key 20, whose type is Bs.
  ExpectSame(StoreAndRead(all, BeforeListIotVendor(req, Ctx(), {})), {all[2]});
}

}  // namespace
