// The up/down sync task list hook: one condition chosen by the filter's
// condition kind, every value bound. The other families of these records have
// no list hook, so nothing applies their filters.

#include <gtest/gtest.h>

#include "records/helpers.h"
#include "records/updown_sync_task.h"

namespace {

using namespace teleop::records;
using namespace teleop::testing;
using Cond = teleop::orm::Query::Condition;
namespace orm = teleop::orm;
namespace ut = updown_trans_task;

// A filter with every field set, under the given condition kind.
ut::ListUpDownSyncTaskReq AllSet(int condition) {
  // Every filter field is set, so each kind's case shows the one field it reads and that the
  // others are ignored.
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
  // The hook receives a query holding one earlier condition. A narrowed outcome keeps that
  // condition first and appends the hook's one condition. unchanged keeps it alone, and refused
  // carries only the error text.
  const orm::Query given = orm::Query{}.Where("earlier = ?", {int64_t{1}});
  const Cond earlier{"earlier = ?", {int64_t{1}}};
  auto narrowed = [&](Cond c) { return HookOutcome{std::vector{earlier, std::move(c)}, std::nullopt}; };
  const HookOutcome unchanged{std::vector{earlier}, std::nullopt};
  auto refused = [](const char* text) { return HookOutcome{std::nullopt, text}; };

  ut::ListUpDownSyncTaskReq empty_filter, empty_ids, odd_ids, no_resources, empty_resources, controller_only,
      no_controller, short_controller;
  // An empty filter has condition kind 0 and no ids, so it is refused like kind 0 without ids.
  empty_filter.mutable_filter();
  empty_ids.mutable_filter()->mutable_ids();
  *odd_ids.mutable_filter()->mutable_ids() = Ids({Id(1), Id(0, 0), Id(9, 4)});
  no_resources.mutable_filter()->set_condition(ut::LIST_UP_DOWN_SYNC_BY_RESOURCE_IDS);
  // A missing list and a present empty one are both refused, each with its own error text.
  empty_resources = no_resources;
  empty_resources.mutable_filter()->mutable_resource_ids();
  // Kind 2 reads only the chassis map id, so a filter that sets just the controller is refused.
  controller_only.mutable_filter()->set_condition(ut::LIST_UP_DOWN_SYNC_BY_RELATED_CHASSIS_ID);
  *controller_only.mutable_filter()->mutable_related_controller_id() = Id(5);
  no_controller.mutable_filter()->set_condition(ut::LIST_UP_DOWN_SYNC_BY_RELATED_CONTROLLER_ID);
  short_controller = no_controller;
  *short_controller.mutable_filter()->mutable_related_controller_id() = Id(7, 15);

  // The undeclared kinds 4 and -1, like a request with no filter, leave the query as given and
  // report no error.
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
    // The case name labels any mismatch.
    ExpectOutcome(Outcome(BeforeListUpDownSyncTask(c.req, Ctx(), given)), c.want, c.name);
  }
}

}  // namespace
