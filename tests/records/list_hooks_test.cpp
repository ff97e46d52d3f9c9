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

const Cond kLive{"deleted_at IS NULL", {}};
const Cond kDeleted{"NOT (deleted_at IS NULL)", {}};
const std::string kSeq = "0x000102030405060708090A0B0C0D0E0F";  // Id(0)

template <class Req>
struct Case {
  std::string name;
  Req req;
  HookOutcome want;
};

template <class Req, class Hook>
void RunCases(const std::vector<Case<Req>>& cases, Hook hook) {
  for (const auto& c : cases) ExpectOutcome(Outcome(hook(c.req, Ctx(), orm::Query{})), c.want, c.name);
}

HookOutcome Conditions(std::vector<Cond> conds) { return {std::move(conds), std::nullopt}; }

TEST(MapListHooks, MapNarrowsByCustomerThenNextVersion) {
  mtm::ListMapReq empty_filter, both, empty_bytes;
  empty_filter.mutable_filter();
  *both.mutable_filter()->mutable_nextversion() = Id(0x20);
  *both.mutable_filter()->mutable_customerid() = Id(0);
  empty_bytes.mutable_filter()->mutable_customerid();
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

TEST(MapListHooks, RelationNarrowsByMapZoneAndDeletion) {
  mtm::ListMapZoneRelationReq empty_filter, deleted, all, empty_map;
  empty_filter.mutable_filter();
  deleted.mutable_filter()->set_isdeleted(true);
  *all.mutable_filter()->mutable_zoneid() = Id(2);
  *all.mutable_filter()->mutable_mapid() = Id(0);
  empty_map.mutable_filter()->mutable_mapid();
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
  empty_ids.mutable_filter()->mutable_ids();
  *odd_ids.mutable_filter()->mutable_ids() = Ids({Id(1, 0), Id(5, 4)});
  empty_bytes.mutable_filter()->mutable_zonenativeid();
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
  RunCases<mtm::ListZoneInfoReq>(
      {
          {"no filter", {}, Conditions({})},
          {"empty filter keeps live ones", empty_filter, Conditions({kLive})},
          {"deleted before ids", deleted_ids, Conditions({kDeleted, {"id IN ?", {std::vector{B(Id(1))}}}})},
          {"empty list is no condition", empty_ids, Conditions({kLive})},
      },
      BeforeListZoneInfo);
}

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
  ut::ListUpDownSyncTaskReq req;
  auto* f = req.mutable_filter();
  f->set_condition(static_cast<ut::ListUpDownSyncTaskCondition>(condition));
  *f->mutable_ids() = Ids({Id(1), Id(2)});
  *f->mutable_resource_ids() = Ids({Id(3)});
  *f->mutable_related_chassis_map_id() = Id(4);
  *f->mutable_related_controller_id() = Id(5);
  return req;
}

TEST(UpDownSyncTaskListHook, OneConditionByKindOrTheKindsError) {
  const orm::Query given = orm::Query{}.Where("earlier = ?", {int64_t{1}});
  const Cond earlier{"earlier = ?", {int64_t{1}}};
  auto narrowed = [&](Cond c) { return HookOutcome{std::vector{earlier, std::move(c)}, std::nullopt}; };
  const HookOutcome unchanged{std::vector{earlier}, std::nullopt};
  auto refused = [](const char* text) { return HookOutcome{std::nullopt, text}; };

  ut::ListUpDownSyncTaskReq empty_filter, empty_ids, odd_ids, no_resources, empty_resources, controller_only,
      no_controller, short_controller;
  empty_filter.mutable_filter();
  empty_ids.mutable_filter()->mutable_ids();
  *odd_ids.mutable_filter()->mutable_ids() = Ids({Id(1), Id(0, 0), Id(9, 4)});
  no_resources.mutable_filter()->set_condition(ut::LIST_UP_DOWN_SYNC_BY_RESOURCE_IDS);
  empty_resources = no_resources;
  empty_resources.mutable_filter()->mutable_resource_ids();
  controller_only.mutable_filter()->set_condition(ut::LIST_UP_DOWN_SYNC_BY_RELATED_CHASSIS_ID);
  *controller_only.mutable_filter()->mutable_related_controller_id() = Id(5);
  no_controller.mutable_filter()->set_condition(ut::LIST_UP_DOWN_SYNC_BY_RELATED_CONTROLLER_ID);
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
  for (const auto& c : cases) {
    ExpectOutcome(Outcome(BeforeListUpDownSyncTask(c.req, Ctx(), given)), c.want, c.name);
  }
}

}  // namespace
