// Configuration files, groups and their relations: conversions and list hooks
// (bound text searches, live relations).

#include <gtest/gtest.h>

#include "records/config_file.h"
#include "records/helpers.h"

namespace {

using namespace manage_task_map;
using namespace teleop::records;
using namespace teleop::testing;
namespace orm = teleop::orm;
using Cond = orm::Query::Condition;

// Hex forms of Id(1) and Id(0xF0) as the hooks write them into SQL text. As the constants show,
// Id(n) holds the 16 bytes n through n + 15.
const std::string kHex1 = "0x0102030405060708090A0B0C0D0E0F10";
const std::string kHexF0 = "0xF0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF";

TEST(ConfigConversion, RelationLinksAreReportedBeforeTheKey) {
  RobotGroupRelation bad;
  *bad.mutable_robot_id() = Id(1, 15);
  *bad.mutable_group_id() = Id(1, 14);
  *bad.mutable_id() = Id(1, 13);
  // Id(1, 15) is 15 bytes long. Conversion checks robot_id, then group_id, then id, so each fix
  // below exposes the next field's error.
  EXPECT_EQ(ToORM(bad, Ctx()).error, "invalid UUID (got 15 bytes)");
  *bad.mutable_robot_id() = Id(1);
  EXPECT_EQ(ToORM(bad, Ctx()).error, "invalid UUID (got 14 bytes)");
  *bad.mutable_group_id() = Id(1);
  bad.mutable_deletedat()->set_seconds(9);
  // Even with the id error, the returned row already carries DeletedAt converted from the
  // timestamp.
  auto [row, err] = ToORM(bad, Ctx());
  EXPECT_EQ(err, "invalid UUID (got 13 bytes)");
  EXPECT_EQ(row.DeletedAt, (orm::Time{9, 0}));
}

TEST(ConfigListHook, ConfigurationFiles) {
  ListConfigReq no_filter, empty_ids, all, unread, wildcard;
  // A present but empty ids list still yields "id IN ?" bound to an empty list, unlike having no
  // filter.
  empty_ids.mutable_filter()->mutable_ids();
  auto* f = all.mutable_filter();
  *f->mutable_ids() = Ids({Id(1), utils::UUID{}});
  *f->mutable_nextversion() = Id(1);
  *f->mutable_customerid() = Id(0xF0);
  // Quote and comment characters end up only inside the bound LIKE parameters, as the expected
  // condition shows.
  f->set_fuzzysearch("nav' OR 1=1 --");
  unread.mutable_filter()->set_servicename("nav");
  // servicename and realconfigname produce no condition, as the "unread" case expects.
  unread.mutable_filter()->set_realconfigname("nav.conf");
  // '_' and '%' in the search text are not escaped: "a_%" is bound as "%a_%%".
  wildcard.mutable_filter()->set_fuzzysearch("a_%");
  const auto search = [](const std::string& pattern) {
    return Cond{"file_name LIKE ? OR description LIKE ? OR real_config_name LIKE ?",
                {pattern, pattern, pattern}};
  };
  // Conditions come in a fixed order: ids, customer, next version, then the search.
  const std::pair<ListConfigReq, std::vector<Cond>> cases[] = {
      {no_filter, {}},
      {empty_ids, {{"id IN ?", {std::vector<orm::Bytes>{}}}}},
      // The search text is bound, never part of the SQL.
      {all,
       {{"id IN ?", {std::vector{B(Id(1)), orm::Bytes{""}}}},
        {"customer_id = " + kHexF0, {}},
        {"next_version = " + kHex1, {}},
        search("%nav' OR 1=1 --%")}},
      {unread, {}},
      {wildcard, {search("%a_%%")}},
  };
  for (const auto& [req, want] : cases) {
    ExpectOutcome(Outcome(BeforeListConfig(req, Ctx(), {})), {want, std::nullopt}, req.ShortDebugString());
  }
}

TEST(ConfigListHook, Groups) {
  ListConfigGroupReq no_filter, all, empty_customer;
  auto* f = all.mutable_filter();
  *f->mutable_ids() = Ids({Id(0xF0)});
  *f->mutable_customerid() = Id(1);
  f->set_fuzzysearch("north");
  // A present but empty customer id is rendered as "customer_id = 0x00".
  empty_customer.mutable_filter()->mutable_customerid();
  const std::pair<ListConfigGroupReq, std::vector<Cond>> cases[] = {
      {no_filter, {}},
      {all,
       {{"id IN ?", {std::vector{B(Id(0xF0))}}},
        {"customer_id = " + kHex1, {}},
        {"group_name LIKE ?", {std::string("%north%")}}}},
      {empty_customer, {{"customer_id = 0x00", {}}}},
  };
  for (const auto& [req, want] : cases) {
    ExpectOutcome(Outcome(BeforeListConfigGroup(req, Ctx(), {})), {want, std::nullopt},
                  req.ShortDebugString());
  }
}

TEST(ConfigListHook, RelationsKeepLiveRowsWheneverAFilterIsGiven) {
  ListGroupConfigRelationReq gc_none, gc_empty, gc_all;
  // Setting just the filter message adds "deleted_at IS NULL". With no filter, no condition is
  // added at all.
  gc_empty.mutable_filter();
  *gc_all.mutable_filter()->mutable_ids() = Ids({Id(1)});
  *gc_all.mutable_filter()->mutable_configid() = Id(1);
  *gc_all.mutable_filter()->mutable_groupid() = Id(0xF0);
  const std::pair<ListGroupConfigRelationReq, std::vector<Cond>> gc_cases[] = {
      {gc_none, {}},
      {gc_empty, {{"deleted_at IS NULL", {}}}},
      {gc_all,
       {{"id IN ?", {std::vector{B(Id(1))}}},
        {"config_id = " + kHex1, {}},
        {"group_id = " + kHexF0, {}},
        {"deleted_at IS NULL", {}}}},
  };
  for (const auto& [req, want] : gc_cases) {
    ExpectOutcome(Outcome(BeforeListGroupConfigRelation(req, Ctx(), {})), {want, std::nullopt},
                  req.ShortDebugString());
  }

  ListRobotGroupRelationReq rg_none, rg_ids_only, rg_all;
  *rg_ids_only.mutable_filter()->mutable_ids() = Ids({Id(1)});
  *rg_all.mutable_filter()->mutable_ids() = Ids({Id(1)});
  *rg_all.mutable_filter()->mutable_robotid() = Id(0xF0);
  *rg_all.mutable_filter()->mutable_groupid() = Id(1);
  // For robot-group relations, only robot_id and group_id produce conditions, and the live-row
  // condition always comes last.
  const std::pair<ListRobotGroupRelationReq, std::vector<Cond>> rg_cases[] = {
      {rg_none, {}},
      // ids is not read by this hook.
      {rg_ids_only, {{"deleted_at IS NULL", {}}}},
      {rg_all, {{"robot_id = " + kHexF0, {}}, {"group_id = " + kHex1, {}}, {"deleted_at IS NULL", {}}}},
  };
  for (const auto& [req, want] : rg_cases) {
    ExpectOutcome(Outcome(BeforeListRobotGroupRelation(req, Ctx(), {})), {want, std::nullopt},
                  req.ShortDebugString());
  }
}

}  // namespace
