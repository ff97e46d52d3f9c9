/*
 * List hooks for tasks and sub-task relations. Each returns the query as given when no filter is
 * present; otherwise it adds conditions and returns no error.
 */
#include "records/task.h"

#include "orm/conditions.h"

namespace teleop::records {

orm::Listed BeforeListTask(const manage_task_map::ListTaskReq& req, const util::Context& /*ctx*/,
                           orm::Query query) {
  if (!req.has_filter()) return {std::move(query), std::nullopt};
  const auto& filter = req.filter();
  // Tasks take no deletion condition, unlike their relations.
  if (filter.has_customerid()) query.Where(orm::IdEquals("customer_id", filter.customerid()));
  if (filter.has_nextversion()) query.Where(orm::IdEquals("next_version", filter.nextversion()));
  return {std::move(query), std::nullopt};
}

orm::Listed BeforeListSubTaskRelation(const manage_task_map::ListSubTaskRelationReq& req,
                                      const util::Context& /*ctx*/, orm::Query query) {
  if (!req.has_filter()) return {std::move(query), std::nullopt};
  const auto& filter = req.filter();
  // The task comes first although the sub-task has the lower field number.
  if (filter.has_task_id()) query.Where(orm::IdEquals("task_id", filter.task_id()));
  if (filter.has_sub_task_id()) query.Where(orm::IdEquals("sub_task_id", filter.sub_task_id()));
  // Added last and whenever a filter is present; isdeleted reads as false when the filter leaves
  // it unset.
  query.Where(orm::DeletedCondition(filter.isdeleted()));
  return {std::move(query), std::nullopt};
}

}  // namespace teleop::records
