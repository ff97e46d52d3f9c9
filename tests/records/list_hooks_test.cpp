// Each list hook's conditions, in order, with their arguments.

#include <gtest/gtest.h>

#include "records/helpers.h"
#include "records/records.h"

namespace {

using namespace teleop::records;
using namespace teleop::testing;
using Cond = teleop::orm::Query::Condition;
namespace orm = teleop::orm;
namespace mtm = manage_task_map;

// Deletion conditions carry no bound arguments. kDeleted is the negated form, expected when a
// filter asks for deleted records.
const Cond kLive{"deleted_at IS NULL", {}};
const Cond kDeleted{"NOT (deleted_at IS NULL)", {}};
// Single identifiers are written into the SQL text as an uppercase hex literal rather than bound.
// This is the literal for the sixteen bytes 0 through 15.
const std::string kSeq = "0x000102030405060708090A0B0C0D0E0F";  // Id(0)

// One request and the outcome its hook must give. The name is traced on failure.
template <class Req>
struct Case {
  std::string name;
  Req req;
  HookOutcome want;
};

// Each hook starts from an empty Query, so the expected conditions are exactly the ones the hook
// adds.
template <class Req, class Hook>
void RunCases(const std::vector<Case<Req>>& cases, Hook hook) {
  for (const auto& c : cases) ExpectOutcome(Outcome(hook(c.req, Ctx(), orm::Query{})), c.want, c.name);
}

// A successful outcome: these conditions and no error.
HookOutcome Conditions(std::vector<Cond> conds) { return {std::move(conds), std::nullopt}; }

TEST(MapListHooks, MapNarrowsByCustomerThenNextVersion) {
  mtm::ListMapReq empty_filter, both, empty_bytes;
  // mutable_filter makes the filter present but empty, which is a different case from a request
  // with no filter at all.
  empty_filter.mutable_filter();
  *both.mutable_filter()->mutable_nextversion() = Id(0x20);
  *both.mutable_filter()->mutable_customerid() = Id(0);
  // An identifier that is present with no bytes still narrows, and is rendered as customer_id =
  // 0x00.
  empty_bytes.mutable_filter()->mutable_customerid();
  // Customer comes before next version, whatever order the fields are set in.
  RunCases<mtm::ListMapReq>(
      {
          {"no filter", {}, Conditions({})},
          {"no identifiers", empty_filter, Conditions({})},
          {"both", both,
           Conditions(
               {{"customer_id = " + kSeq, {}}, {"next_version = 0x202122232425262728292A2B2C2D2E2F", {}}})},
          {"present but empty", empty_bytes, Conditions({{"customer_id = 0x00", {}}})},
      },
      BeforeListMap);
}

// Without a filter nothing is added. Any present filter adds a deletion condition after the
// identifier ones.
TEST(MapListHooks, RelationNarrowsByMapZoneAndDeletion) {
  mtm::ListMapZoneRelationReq empty_filter, deleted, all, empty_map;
  empty_filter.mutable_filter();
  deleted.mutable_filter()->set_isdeleted(true);
  *all.mutable_filter()->mutable_zoneid() = Id(2);
  *all.mutable_filter()->mutable_mapid() = Id(0);
  empty_map.mutable_filter()->mutable_mapid();
  // Map is written before zone even though zone is set first.
  RunCases<mtm::ListMapZoneRelationReq>(
      {
          {"no filter lists deleted and live alike", {}, Conditions({})},
          {"empty filter keeps live ones", empty_filter, Conditions({kLive})},
          {"deleted only", deleted, Conditions({kDeleted})},
          {"map, zone, deletion in that order", all,
           Conditions(
               {{"map_id = " + kSeq, {}}, {"zone_id = 0x02030405060708090A0B0C0D0E0F1011", {}}, kLive})},
          {"present but empty map", empty_map, Conditions({{"map_id = 0x00", {}}, kLive})},
      },
      BeforeListMapZoneRelation);
}

TEST(ZoneListHooks, ZoneDataNarrowsByIdentifiersAndANonEmptyList) {
  mtm::ListZoneDataReq empty_filter, all, empty_ids, odd_ids, empty_bytes;
  empty_filter.mutable_filter();
  auto* f = all.mutable_filter();
  *f->mutable_ids() = Ids({Id(1), Id(2)});
  *f->mutable_zonenativeid() = Id(3);
  *f->mutable_nextversion() = Id(4);
  *f->mutable_customerid() = Id(0);
  // An id list that is present but empty adds nothing and raises no error.
  empty_ids.mutable_filter()->mutable_ids();
  *odd_ids.mutable_filter()->mutable_ids() = Ids({Id(1, 0), Id(5, 4)});
  empty_bytes.mutable_filter()->mutable_zonenativeid();
  // Id lists are bound as one argument holding a vector of byte values rather than written as hex.
  // Id(1, 0) is zero bytes long and Id(5, 4) is four bytes, and both are bound unchanged.
  RunCases<mtm::ListZoneDataReq>(
      {
          {"no filter", {}, Conditions({})},
          {"empty filter", empty_filter, Conditions({})},
          {"all four in order", all,
           Conditions({{"customer_id = " + kSeq, {}},
                       {"next_version = 0x0405060708090A0B0C0D0E0F10111213", {}},
                       {"zone_native_id = 0x030405060708090A0B0C0D0E0F101112", {}},
                       {"id IN ?", {std::vector{B(Id(1)), B(Id(2))}}}})},
          {"empty list is no condition and no error", empty_ids, Conditions({})},
          {"elements bound as they are", odd_ids,
           Conditions({{"id IN ?", {std::vector{B(Id(1, 0)), B(Id(5, 4))}}}})},
          {"present but empty", empty_bytes, Conditions({{"zone_native_id = 0x00", {}}})},
      },
      BeforeListZoneData);
}

TEST(ZoneListHooks, ZoneInfoNarrowsByDeletionThenANonEmptyList) {
  mtm::ListZoneInfoReq empty_filter, deleted_ids, empty_ids;
  empty_filter.mutable_filter();
  deleted_ids.mutable_filter()->set_isdeleted(true);
  *deleted_ids.mutable_filter()->mutable_ids() = Ids({Id(1)});
  empty_ids.mutable_filter()->mutable_ids();
  // Here deletion comes before the id list, the reverse of the relation hooks, where it comes
  // last.
  RunCases<mtm::ListZoneInfoReq>(
      {
          {"no filter", {}, Conditions({})},
          {"empty filter keeps live ones", empty_filter, Conditions({kLive})},
          {"deleted before ids", deleted_ids, Conditions({kDeleted, {"id IN ?", {std::vector{B(Id(1))}}}})},
          {"empty list is no condition", empty_ids, Conditions({kLive})},
      },
      BeforeListZoneInfo);
}

// A filter whose ids are absent or empty is refused with no conditions, yet a request with no
// filter passes untouched.
TEST(SegListHooks, SegmentsRequireIdentifiers) {
  mtm::ListSegReq no_ids, empty_ids, three;
  no_ids.mutable_filter();
  empty_ids.mutable_filter()->mutable_ids();
  *three.mutable_filter()->mutable_ids() = Ids({Id(1), Id(0, 0), Id(3)});
  RunCases<mtm::ListSegReq>(
      {
          {"no filter", {}, Conditions({})},
          {"no ids", no_ids, {std::nullopt, "ids is empty"}},
          {"empty ids", empty_ids, {std::nullopt, "ids is empty"}},
          {"second one empty", three,
           Conditions({{"id IN ?", {std::vector{B(Id(1)), orm::Bytes{}, B(Id(3))}}}})},
      },
      BeforeListSeg);
}

TEST(SegListHooks, RelationNarrowsByPointSegmentAndDeletion) {
  mtm::ListSegPoiRelationReq empty_filter, all, empty_seg;
  empty_filter.mutable_filter();
  *all.mutable_filter()->mutable_segid() = Id(2);
  *all.mutable_filter()->mutable_poiid() = Id(0);
  all.mutable_filter()->set_isdeleted(true);
  empty_seg.mutable_filter()->mutable_segid();
  // Point comes before segment even though the segment is set first. Setting isdeleted to true
  // turns the trailing condition into kDeleted.
  RunCases<mtm::ListSegPoiRelationReq>(
      {
          {"no filter", {}, Conditions({})},
          {"empty filter keeps live ones", empty_filter, Conditions({kLive})},
          {"point, segment, deletion", all,
           Conditions(
               {{"poi_id = " + kSeq, {}}, {"seg_id = 0x02030405060708090A0B0C0D0E0F1011", {}}, kDeleted})},
          {"present but empty segment", empty_seg, Conditions({{"seg_id = 0x00", {}}, kLive})},
      },
      BeforeListSegPoiRelation);
}

// Same rules as segments: once a filter is present, ids are required.
TEST(EditLayoutListHook, RequiresIdentifiers) {
  mtm::ListEditLayoutReq no_ids, empty_ids, two;
  no_ids.mutable_filter();
  empty_ids.mutable_filter()->mutable_ids();
  *two.mutable_filter()->mutable_ids() = Ids({Id(1), Id(2)});
  RunCases<mtm::ListEditLayoutReq>(
      {
          {"no filter", {}, Conditions({})},
          {"no ids", no_ids, {std::nullopt, "ids is empty"}},
          {"empty ids", empty_ids, {std::nullopt, "ids is empty"}},
          {"two", two, Conditions({{"id IN ?", {std::vector{B(Id(1)), B(Id(2))}}}})},
      },
      BeforeListEditLayout);
}

// Up/down sync tasks: one condition chosen by the filter's condition kind,
// every value bound. Alerts, work orders, consumables, sessions and tokens
// have no list hook.

namespace ut = updown_trans_task;

// A filter with every field set, under the given condition kind.
ut::ListUpDownSyncTaskReq AllSet(int condition) {
  // Every field is set, so each condition kind shows that it reads only its own field. The cast
  // lets the test pass kinds outside the enum, such as 4 and -1.
  ut::ListUpDownSyncTaskReq req;
  auto* f = req.mutable_filter();
  f->set_condition(static_cast<ut::ListUpDownSyncTaskCondition>(condition));
  *f->mutable_ids() = Ids({Id(1), Id(2)});
  *f->mutable_resource_ids() = Ids({Id(3)});
  *f->mutable_related_chassis_map_id() = Id(4);
  *f->mutable_related_controller_id() = Id(5);
  return req;
}

// The hook gets a query already holding earlier = ?. Each success must keep that condition first
// and append at most one after it.
TEST(UpDownSyncTaskListHook, OneConditionByKindOrTheKindsError) {
  const orm::Query given = orm::Query{}.Where("earlier = ?", {int64_t{1}});
  const Cond earlier{"earlier = ?", {int64_t{1}}};
  auto narrowed = [&](Cond c) { return HookOutcome{std::vector{earlier, std::move(c)}, std::nullopt}; };
  const HookOutcome unchanged{std::vector{earlier}, std::nullopt};
  // A refusal has no conditions at all, not even the earlier one.
  auto refused = [](const char* text) { return HookOutcome{std::nullopt, text}; };

  ut::ListUpDownSyncTaskReq empty_filter, empty_ids, odd_ids, no_resources, empty_resources, controller_only,
      no_controller, short_controller;
  // An empty filter has kind 0, which needs ids.
  empty_filter.mutable_filter();
  empty_ids.mutable_filter()->mutable_ids();
  *odd_ids.mutable_filter()->mutable_ids() = Ids({Id(1), Id(0, 0), Id(9, 4)});
  // Kind 1 with resource ids absent, and below with them present but empty, gives two differently
  // worded errors; both texts are expected as they stand.
  no_resources.mutable_filter()->set_condition(ut::LIST_UP_DOWN_SYNC_BY_RESOURCE_IDS);
  empty_resources = no_resources;
  empty_resources.mutable_filter()->mutable_resource_ids();
  // Kind 2 reads only the chassis map, so a controller id alone is refused.
  controller_only.mutable_filter()->set_condition(ut::LIST_UP_DOWN_SYNC_BY_RELATED_CHASSIS_ID);
  *controller_only.mutable_filter()->mutable_related_controller_id() = Id(5);
  no_controller.mutable_filter()->set_condition(ut::LIST_UP_DOWN_SYNC_BY_RELATED_CONTROLLER_ID);
  // Id(7, 15) is one byte short of a full identifier and is still bound unchanged.
  short_controller = no_controller;
  *short_controller.mutable_filter()->mutable_related_controller_id() = Id(7, 15);

  const struct {
    std::string name;
    ut::ListUpDownSyncTaskReq req;
    HookOutcome want;
  } cases[] = {
      {"no filter", {}, unchanged},
      {"empty filter is kind 0 without ids", empty_filter, refused("ids is empty")},
      {"kind 0, ids without elements", empty_ids, refused("ids is empty")},
      {"kind 0 reads ids alone", AllSet(0), narrowed({"id IN ?", {std::vector{B(Id(1)), B(Id(2))}}})},
      {"kind 0, a missing element binds no bytes", odd_ids,
       narrowed({"id IN ?", {std::vector{B(Id(1)), orm::Bytes{""}, B(Id(9, 4))}}})},
      {"kind 1, resource ids missing", no_resources, refused("resource ids is empty")},
      {"kind 1, resource ids without elements", empty_resources, refused("resource_ids is empty")},
      {"kind 1 reads resource ids alone", AllSet(1), narrowed({"resource_id IN ?", {std::vector{B(Id(3))}}})},
      {"kind 2 with only the controller", controller_only, refused("related chassis map id is empty")},
      {"kind 2 reads the chassis map alone", AllSet(2), narrowed({"related_chassis_map_id = ?", {B(Id(4))}})},
      {"kind 3, controller missing", no_controller, refused("related controller id is empty")},
      {"kind 3 reads the controller alone", AllSet(3), narrowed({"related_controller_id = ?", {B(Id(5))}})},
      {"kind 3 binds 15 bytes as they are", short_controller,
       narrowed({"related_controller_id = ?", {B(Id(7, 15))}})},
      {"kind 4 changes nothing", AllSet(4), unchanged},
      {"kind -1 changes nothing", AllSet(-1), unchanged},
  };
  // Every case starts from the same query holding earlier = ?, which kinds 4 and -1 leave
  // unchanged.
  for (const auto& c : cases) {
    ExpectOutcome(Outcome(BeforeListUpDownSyncTask(c.req, Ctx(), given)), c.want, c.name);
  }
}

// Once a filter is present, ids are required. A successful list is then followed by ensure_delete
// = ? bound to false.
TEST(CompartmentListHook, RequiresIdentifiersThenHidesFinallyDeletedOnes) {
  mtm::ListCompartmentDataReq no_ids, empty_ids, one, odd;
  no_ids.mutable_filter();
  empty_ids.mutable_filter()->mutable_ids();
  *one.mutable_filter()->mutable_ids() = Ids({Id(1)});
  *odd.mutable_filter()->mutable_ids() = Ids({Id(0, 0), Id(5, 3)});
  const Cond kKept{"ensure_delete = ?", {false}};
  // With no filter, not even the ensure_delete condition is added.
  RunCases<mtm::ListCompartmentDataReq>(
      {
          {"no filter lists finally deleted ones too", {}, Conditions({})},
          {"no ids", no_ids, {std::nullopt, "ids is empty"}},
          {"empty ids", empty_ids, {std::nullopt, "ids is empty"}},
          {"one", one, Conditions({{"id IN ?", {std::vector{B(Id(1))}}}, kKept})},
          {"elements bound as they are", odd,
           Conditions({{"id IN ?", {std::vector{orm::Bytes{}, B(Id(5, 3))}}}, kKept})},
      },
      BeforeListCompartmentData);
}

// Unlike zone data, an empty id list here still adds id IN ? with an empty vector, and the live
// condition follows.
TEST(BoardListHooks, BoardNarrowsByAnyIdentifierListThenKeepsLiveOnes) {
  mtm::ListBoardInfoReq empty_filter, empty_ids, two;
  empty_filter.mutable_filter();
  empty_ids.mutable_filter()->mutable_ids();
  *two.mutable_filter()->mutable_ids() = Ids({Id(2), Id(1)});
  // Ids are bound in the order given, not sorted.
  RunCases<mtm::ListBoardInfoReq>(
      {
          {"no filter lists deleted and live alike", {}, Conditions({})},
          {"empty filter keeps live ones", empty_filter, Conditions({kLive})},
          {"an empty list is still a condition", empty_ids,
           Conditions({{"id IN ?", {std::vector<orm::Bytes>{}}}, kLive})},
          {"two in order", two, Conditions({{"id IN ?", {std::vector{B(Id(2)), B(Id(1))}}}, kLive})},
      },
      BeforeListBoardInfo);
}

TEST(BoardListHooks, AssociationNarrowsByIdentifiersDeviceBoardThenKeepsLiveOnes) {
  mtm::ListDeviceBoardAssociationReq empty_filter, device, short_board, empty_device, all;
  empty_filter.mutable_filter();
  *device.mutable_filter()->mutable_deviceid() = Id(0);
  *short_board.mutable_filter()->mutable_boardid() = Id(0xAB, 1);
  empty_device.mutable_filter()->mutable_deviceid();
  auto* f = all.mutable_filter();
  *f->mutable_boardid() = Id(2);
  *f->mutable_deviceid() = Id(0);
  // Ids present with no elements still produce id IN ? with an empty vector. It comes ahead of
  // device and board even though those were set first.
  f->mutable_ids();
  RunCases<mtm::ListDeviceBoardAssociationReq>(
      {
          {"no filter", {}, Conditions({})},
          {"empty filter keeps live ones", empty_filter, Conditions({kLive})},
          {"device", device, Conditions({{"device_id = " + kSeq, {}}, kLive})},
          {"one-byte board", short_board, Conditions({{"board_id = 0xAB", {}}, kLive})},
          {"present but empty device", empty_device, Conditions({{"device_id = 0x00", {}}, kLive})},
          {"ids, device, board, deletion", all,
           Conditions({{"id IN ?", {std::vector<orm::Bytes>{}}},
                       {"device_id = " + kSeq, {}},
                       {"board_id = 0x02030405060708090A0B0C0D0E0F1011", {}},
                       kLive})},
      },
      BeforeListDeviceBoardAssociation);
}

// Ids count only when non-empty and the kind only when it is not the default. The kind is bound as
// an int64 argument, while identifiers are written as hex.
TEST(IotListHooks, DeviceNarrowsByNonEmptyIdsNextVersionKnownKindAndCustomer) {
  mtm::ListIotDeviceReq nothing_set, all, empty_next, unknown_kind;
  nothing_set.mutable_filter()->mutable_ids();
  auto* f = all.mutable_filter();
  *f->mutable_customerid() = Id(0xA0);
  f->set_type(mtm::IotDeviceTypeAccess);
  *f->mutable_ids() = Ids({Id(1)});
  *f->mutable_nextversion() = Id(0);
  empty_next.mutable_filter()->mutable_nextversion();
  // Setting the unknown kind explicitly still adds nothing.
  unknown_kind.mutable_filter()->set_type(mtm::IotDeviceType_UNKNOWN);
  RunCases<mtm::ListIotDeviceReq>(
      {
          {"no filter", {}, Conditions({})},
          {"empty ids, kind 0, no identifiers", nothing_set, Conditions({})},
          {"all four in order", all,
           Conditions({{"id IN ?", {std::vector{B(Id(1))}}},
                       {"next_version = " + kSeq, {}},
                       {"type = ?", {int64_t{3}}},
                       {"customer_id = 0xA0A1A2A3A4A5A6A7A8A9AAABACADAEAF", {}}})},
          {"present but empty next version", empty_next, Conditions({{"next_version = 0x00", {}}})},
          {"the unknown kind cannot be selected", unknown_kind, Conditions({})},
      },
      BeforeListIotDevice);
}

TEST(IotListHooks, VendorNarrowsByNonEmptyIdsThenKnownKind) {
  mtm::ListIotVendorReq nothing_set, both;
  nothing_set.mutable_filter()->mutable_ids();
  *both.mutable_filter()->mutable_ids() = Ids({Id(3), Id(4)});
  both.mutable_filter()->set_type(mtm::IotDeviceTypeLift);
  // Ids come before kind, in the same order as the device hook.
  RunCases<mtm::ListIotVendorReq>(
      {
          {"no filter", {}, Conditions({})},
          {"empty ids and kind 0", nothing_set, Conditions({})},
          {"ids then kind", both,
           Conditions({{"id IN ?", {std::vector{B(Id(3)), B(Id(4))}}}, {"type = ?", {int64_t{1}}}})},
      },
      BeforeListIotVendor);
}

}  // namespace
