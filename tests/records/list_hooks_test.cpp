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

}  // namespace
