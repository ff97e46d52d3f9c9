/*
 * List hooks for configuration files, configuration groups and their relations to groups and
 * robots. Each hook returns the query untouched when the request has no filter. Otherwise it adds
 * one condition per set filter field, in the order written, and returns the query without error.
 * Text search wraps the filter's text in % on both sides, so "cam" becomes "%cam%" and matches
 * anywhere in the column.
 */
#include "records/config_file.h"

#include <string>

#include "orm/conditions.h"

namespace teleop::records {

namespace {

// The search text is bound, never written into SQL; "%" and "_" inside it
// stay LIKE wildcards.
std::string Contains(const std::string& text) { return "%" + text + "%"; }

}  // namespace

orm::Listed BeforeListConfig(const manage_task_map::ListConfigReq& req, const util::Context& /*ctx*/,
                             orm::Query query) {
  if (!req.has_filter()) return {std::move(query), std::nullopt};
  const auto& filter = req.filter();
  if (filter.has_ids()) query.Where("id IN ?", {orm::IdList(filter.ids())});
  if (filter.has_customerid()) query.Where(orm::IdEquals("customer_id", filter.customerid()));
  if (filter.has_nextversion()) query.Where(orm::IdEquals("next_version", filter.nextversion()));
  // An empty search text adds no condition at all.
  if (!filter.fuzzysearch().empty()) {
    const std::string pattern = Contains(filter.fuzzysearch());
    // One pattern is bound three times, once per placeholder, so a row matches when any of the
    // three columns contains the text.
    query.Where("file_name LIKE ? OR description LIKE ? OR real_config_name LIKE ?",
                {pattern, pattern, pattern});
  }
  return {std::move(query), std::nullopt};
}

orm::Listed BeforeListConfigGroup(const manage_task_map::ListConfigGroupReq& req,
                                  const util::Context& /*ctx*/, orm::Query query) {
  if (!req.has_filter()) return {std::move(query), std::nullopt};
  const auto& filter = req.filter();
  if (filter.has_ids()) query.Where("id IN ?", {orm::IdList(filter.ids())});
  if (filter.has_customerid()) query.Where(orm::IdEquals("customer_id", filter.customerid()));
  if (!filter.fuzzysearch().empty()) query.Where("group_name LIKE ?", {Contains(filter.fuzzysearch())});
  return {std::move(query), std::nullopt};
}

orm::Listed BeforeListGroupConfigRelation(const manage_task_map::ListGroupConfigRelationReq& req,
                                          const util::Context& /*ctx*/, orm::Query query) {
  if (!req.has_filter()) return {std::move(query), std::nullopt};
  const auto& filter = req.filter();
  if (filter.has_ids()) query.Where("id IN ?", {orm::IdList(filter.ids())});
  if (filter.has_configid()) query.Where(orm::IdEquals("config_id", filter.configid()));
  if (filter.has_groupid()) query.Where(orm::IdEquals("group_id", filter.groupid()));
  // Relations with a deletion time are left out whenever a filter is present. The test is written
  // on deleted_at directly, not taken from a deletion flag in the filter.
  query.Where("deleted_at IS NULL");
  return {std::move(query), std::nullopt};
}

orm::Listed BeforeListRobotGroupRelation(const manage_task_map::ListRobotGroupRelationReq& req,
                                         const util::Context& /*ctx*/, orm::Query query) {
  if (!req.has_filter()) return {std::move(query), std::nullopt};
  const auto& filter = req.filter();
  // Robot relations narrow only by robot and group; no identifier list is read here, even when the
  // filter carries one.
  if (filter.has_robotid()) query.Where(orm::IdEquals("robot_id", filter.robotid()));
  if (filter.has_groupid()) query.Where(orm::IdEquals("group_id", filter.groupid()));
  query.Where("deleted_at IS NULL");
  return {std::move(query), std::nullopt};
}

}  // namespace teleop::records
