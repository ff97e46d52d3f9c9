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

TEST(ListHooksOnMariaDb, CompartmentsByIdentifiersHidingFinallyDeletedOnes) {
  const std::vector all = {
      Stored<mtm::CompartmentData>(1, [](auto& m) { m.set_softdelete(true); }),
      Stored<mtm::CompartmentData>(20, [](auto& m) { m.set_ensuredelete(true); }),
      Stored<mtm::CompartmentData>(40),
  };
  mtm::ListCompartmentDataReq req;
  ExpectSame(StoreAndRead(all, BeforeListCompartmentData(req, Ctx(), {})), all);
  *req.mutable_filter()->mutable_ids() = Ids({Id(40), Id(20), Id(1), Id(99)});
  ExpectSame(StoreAndRead(all, BeforeListCompartmentData(req, Ctx(), {})), {all[0], all[2]});
}

TEST(ListHooksOnMariaDb, BoardsByIdentifiersKeepingLiveOnes) {
  const std::vector all = {
      Stored<mtm::BoardInfo>(1),
      Stored<mtm::BoardInfo>(20, [](auto& m) { m.mutable_deletedat()->set_seconds(1700000000); }),
      Stored<mtm::BoardInfo>(40),
  };
  mtm::ListBoardInfoReq req;
  ExpectSame(StoreAndRead(all, BeforeListBoardInfo(req, Ctx(), {})), all);
  req.mutable_filter();
  ExpectSame(StoreAndRead(all, BeforeListBoardInfo(req, Ctx(), {})), {all[0], all[2]});
  *req.mutable_filter()->mutable_ids() = Ids({Id(20), Id(1)});
  ExpectSame(StoreAndRead(all, BeforeListBoardInfo(req, Ctx(), {})), {all[0]});
  req.mutable_filter()->mutable_ids()->clear_uuids();  // an empty list matches no row
  ExpectSame(StoreAndRead(all, BeforeListBoardInfo(req, Ctx(), {})), {});
}

TEST(ListHooksOnMariaDb, OnlyTheAssociationKeyHasADatabaseDefault) {
  MariaDb& db = MariaDb::Get();
  ASSERT_EQ(db.CreateTable<BoardInfoORM>(), std::nullopt);
  const auto no_default = db.Insert(ToORM(mtm::BoardInfo{}, Ctx()).value, {"id"});
  ASSERT_TRUE(no_default);
  EXPECT_NE(no_default->find("default"), std::string::npos) << *no_default;
  ASSERT_EQ(db.CreateTable<DeviceBoardAssociationORM>(), std::nullopt);
  ASSERT_EQ(db.Insert(ToORM(mtm::DeviceBoardAssociation{}, Ctx()).value, {"id"}), std::nullopt);
  auto [rows, err] = db.Read<DeviceBoardAssociationORM>();
  ASSERT_EQ(rows.size(), 1u);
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
  ExpectSame(StoreAndRead(all, BeforeListDeviceBoardAssociation(req, Ctx(), {})), {all[0], all[1]});
  *req.mutable_filter()->mutable_boardid() = Id(200);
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
  ExpectSame(StoreAndRead(all, BeforeListIotDevice(req, Ctx(), {})), all);
  req.mutable_filter()->set_type(mtm::IotDeviceTypeLift);
  ExpectSame(StoreAndRead(all, BeforeListIotDevice(req, Ctx(), {})), {all[0], all[2]});
  *req.mutable_filter()->mutable_customerid() = Id(100);
  ExpectSame(StoreAndRead(all, BeforeListIotDevice(req, Ctx(), {})), {all[0]});
  *req.mutable_filter()->mutable_ids() = Ids({Id(20), Id(40)});
  ExpectSame(StoreAndRead(all, BeforeListIotDevice(req, Ctx(), {})), {});
  req.clear_filter();
  *req.mutable_filter()->mutable_nextversion() = Id(7);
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
  ExpectSame(StoreAndRead(all, BeforeListIotVendor(req, Ctx(), {})), {all[1], all[2]});
  req.mutable_filter()->set_type(mtm::IotDeviceTypeLift);
  ExpectSame(StoreAndRead(all, BeforeListIotVendor(req, Ctx(), {})), {all[2]});
}

}  // namespace
