// The site and device records on a real MariaDB server: every record stored
// through ToORM and read back through ToPB, and each list hook's query run
// against rows that it must keep or drop.

#include <gtest/gtest.h>

#include "records/db_helpers.h"
#include "records/fill.h"
#include "records/records.h"

namespace {

using namespace teleop::records;
using namespace teleop::testing;
namespace orm = teleop::orm;
namespace mtm = manage_task_map;

// A filled record whose key is Id(10 * n), so keys sort by n.
template <class Msg>
Msg Numbered(int n) {
  // Field number 1 is treated as the key in every listed message type. It is reached through
  // reflection, so one template serves all of them.
  Msg m = Filled<Msg>(n);
  auto* key = Msg::descriptor()->FindFieldByNumber(1);
  *static_cast<utils::UUID*>(m.GetReflection()->MutableMessage(&m, key)) = Id(10 * n);
  return m;
}

// A typed suite with no fixture state. Each site record type in SiteRecords runs the same
// store-and-read check.
template <class Msg>
class SiteRecordsOnMariaDb : public ::testing::Test {};
using SiteRecords =
    ::testing::Types<mtm::RobotLocation, mtm::CompartmentData, mtm::TrackData, mtm::BoardInfo,
                     mtm::DeviceBoardAssociation, mtm::RobotCalibrationInfo, mtm::OperateCalibrationFile,
                     mtm::IotDevice, mtm::IotVendor, mtm::DirtyDetectData>;
TYPED_TEST_SUITE(SiteRecordsOnMariaDb, SiteRecords);

TYPED_TEST(SiteRecordsOnMariaDb, EveryFieldIsStoredAndReadBack) {
  // Three records with keys 10, 20 and 30. StoreAndRead inserts them and reads them back as
  // messages, and these must equal the inputs.
  const std::vector all = {Numbered<TypeParam>(1), Numbered<TypeParam>(2), Numbered<TypeParam>(3)};
  ExpectSame(StoreAndRead<RowOf<TypeParam>>(all), all);
}

// With an ids filter, records whose ensuredelete is set are dropped, while soft-deleted ones are
// kept. Id(99) matches nothing. An empty request adds no condition, so even the finally deleted
// record comes back.
TEST(SiteRecordsOnMariaDb, CompartmentsNeedIdentifiersAndHideFinallyDeletedOnes) {
  auto soft = Numbered<mtm::CompartmentData>(1);
  soft.set_softdelete(true);
  soft.set_ensuredelete(false);
  auto gone = Numbered<mtm::CompartmentData>(2);
  gone.set_ensuredelete(true);
  auto live = Numbered<mtm::CompartmentData>(3);
  live.set_softdelete(false);
  live.set_ensuredelete(false);
  const std::vector all = {soft, gone, live};

  mtm::ListCompartmentDataReq req;
  *req.mutable_filter()->mutable_ids() = Ids({live.id(), gone.id(), soft.id(), Id(99)});
  ExpectSame(StoreAndRead<CompartmentDataORM>(all, Narrowed(BeforeListCompartmentData(req, Ctx(), {}))),
             {soft, live});
  ExpectSame(StoreAndRead<CompartmentDataORM>(all, Narrowed(BeforeListCompartmentData({}, Ctx(), {}))), all);
}

// The filled records keep a deletion time; live ones clear it. Filtering by ids or by an empty
// filter keeps only live boards. An empty id list matches no rows rather than being refused,
// unlike the point-of-interest hook. With no filter at all, every row comes back, deleted ones
// included.
TEST(SiteRecordsOnMariaDb, BoardsKeepLiveOnesAndAnEmptyListMatchesNone) {
  auto live1 = Numbered<mtm::BoardInfo>(1);
  live1.clear_deletedat();
  auto deleted = Numbered<mtm::BoardInfo>(2);
  auto live3 = Numbered<mtm::BoardInfo>(3);
  live3.clear_deletedat();
  const std::vector all = {live1, deleted, live3};

  mtm::ListBoardInfoReq by_ids, empty_filter, empty_ids;
  *by_ids.mutable_filter()->mutable_ids() = Ids({deleted.id(), live1.id()});
  empty_filter.mutable_filter();
  empty_ids.mutable_filter()->mutable_ids();
  ExpectSame(StoreAndRead<BoardInfoORM>(all, Narrowed(BeforeListBoardInfo(by_ids, Ctx(), {}))), {live1});
  ExpectSame(StoreAndRead<BoardInfoORM>(all, Narrowed(BeforeListBoardInfo(empty_filter, Ctx(), {}))),
             {live1, live3});
  ExpectSame(StoreAndRead<BoardInfoORM>(all, Narrowed(BeforeListBoardInfo(empty_ids, Ctx(), {}))), {});
  ExpectSame(StoreAndRead<BoardInfoORM>(all, Narrowed(BeforeListBoardInfo({}, Ctx(), {}))), all);
}

// Both inserts pass id in the second argument. The board insert is expected to return an error.
// The association insert is expected to succeed and read back with a non-zero key.
TEST(SiteRecordsOnMariaDb, OnlyTheAssociationKeyHasADatabaseDefault) {
  MariaDb& db = MariaDb::Get();
  ASSERT_EQ(db.CreateTable<BoardInfoORM>(), std::nullopt);
  EXPECT_TRUE(db.Insert(ToORM(mtm::BoardInfo{}, Ctx()).value, {"id"}));

  ASSERT_EQ(db.CreateTable<DeviceBoardAssociationORM>(), std::nullopt);
  ASSERT_EQ(db.Insert(ToORM(mtm::DeviceBoardAssociation{}, Ctx()).value, {"id"}), std::nullopt);
  auto [rows, err] = db.Read<DeviceBoardAssociationORM>();
  ASSERT_EQ(err, std::nullopt);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].Id, orm::Identifier{});
}

TEST(SiteRecordsOnMariaDb, AssociationsNarrowByDeviceAndBoard) {
  const auto device = Id(0x70), other_device = Id(0x80), board = Id(0x90);
  // Builds association n between a device and a board. Deleted ones keep the filled deletion time,
  // and live ones clear it.
  auto link = [&](int n, const utils::UUID& d, const utils::UUID& b, bool deleted) {
    auto m = Numbered<mtm::DeviceBoardAssociation>(n);
    *m.mutable_deviceid() = d;
    *m.mutable_boardid() = b;
    if (!deleted) m.clear_deletedat();
    return m;
  };
  const auto a1 = link(1, device, board, false), a2 = link(2, device, Id(0xA0), false),
             a3 = link(3, device, board, true), a4 = link(4, other_device, board, false);
  const std::vector all = {a1, a2, a3, a4};

  mtm::ListDeviceBoardAssociationReq both, device_only;
  *both.mutable_filter()->mutable_deviceid() = device;
  *both.mutable_filter()->mutable_boardid() = board;
  *device_only.mutable_filter()->mutable_deviceid() = device;
  // Only a1 matches both keys and is live: a2 has another board, a3 is deleted, and a4 has another
  // device.
  ExpectSame(StoreAndRead<DeviceBoardAssociationORM>(
                 all, Narrowed(BeforeListDeviceBoardAssociation(both, Ctx(), {}))),
             {a1});
  // With only the device given, the live a1 and a2 match, while deleted a3 is still dropped.
  ExpectSame(StoreAndRead<DeviceBoardAssociationORM>(
                 all, Narrowed(BeforeListDeviceBoardAssociation(device_only, Ctx(), {}))),
             {a1, a2});
}

// Kind plus customer keeps d1 alone, because d3 belongs to another customer. Ids plus kind keeps
// the lift devices d1 and d3. The next-version filter matches d2 only.
TEST(SiteRecordsOnMariaDb, IotDevicesNarrowByIdsNextVersionKindAndCustomer) {
  const auto customer = Id(0x70);
  auto device = [&](int n, mtm::IotDeviceType type, const utils::UUID& c) {
    auto m = Numbered<mtm::IotDevice>(n);
    m.set_type(type);
    *m.mutable_customerid() = c;
    return m;
  };
  const auto d1 = device(1, mtm::IotDeviceTypeLift, customer), d2 = device(2, mtm::IotDeviceTypeBs, customer),
             d3 = device(3, mtm::IotDeviceTypeLift, Id(0x80));
  const std::vector all = {d1, d2, d3};

  mtm::ListIotDeviceReq kind_and_customer, ids_and_kind, next_version;
  kind_and_customer.mutable_filter()->set_type(mtm::IotDeviceTypeLift);
  *kind_and_customer.mutable_filter()->mutable_customerid() = customer;
  *ids_and_kind.mutable_filter()->mutable_ids() = Ids({d3.id(), d2.id(), d1.id()});
  ids_and_kind.mutable_filter()->set_type(mtm::IotDeviceTypeLift);
  *next_version.mutable_filter()->mutable_nextversion() = d2.nextversion();
  ExpectSame(StoreAndRead<IotDeviceORM>(all, Narrowed(BeforeListIotDevice(kind_and_customer, Ctx(), {}))),
             {d1});
  ExpectSame(StoreAndRead<IotDeviceORM>(all, Narrowed(BeforeListIotDevice(ids_and_kind, Ctx(), {}))),
             {d1, d3});
  ExpectSame(StoreAndRead<IotDeviceORM>(all, Narrowed(BeforeListIotDevice(next_version, Ctx(), {}))), {d2});
}

// v1 is not among the ids and v2 is not a lift, so only v3 is kept.
TEST(SiteRecordsOnMariaDb, IotVendorsNarrowByIdsAndKind) {
  auto vendor = [](int n, mtm::IotDeviceType type) {
    auto m = Numbered<mtm::IotVendor>(n);
    m.set_type(type);
    return m;
  };
  const auto v1 = vendor(1, mtm::IotDeviceTypeLift), v2 = vendor(2, mtm::IotDeviceTypeBs),
             v3 = vendor(3, mtm::IotDeviceTypeLift);
  mtm::ListIotVendorReq req;
  *req.mutable_filter()->mutable_ids() = Ids({v2.id(), v3.id()});
  req.mutable_filter()->set_type(mtm::IotDeviceTypeLift);
  ExpectSame(
      StoreAndRead<IotVendorORM>(std::vector{v1, v2, v3}, Narrowed(BeforeListIotVendor(req, Ctx(), {}))),
      {v3});
}

}  // namespace
