/*
 * List hooks for IoT devices and vendors that add filter conditions to the query and never report
 * an error.
 */
#include "records/iot.h"

#include "orm/conditions.h"

namespace teleop::records {

orm::Listed BeforeListIotDevice(const manage_task_map::ListIotDeviceReq& req, const util::Context& /*ctx*/,
                                orm::Query query) {
  if (!req.has_filter()) return {std::move(query), std::nullopt};
  const auto& filter = req.filter();
  // The list is tested by its size, not by presence, so an absent list and an empty one both leave
  // identifiers unrestricted. An absent message reads as protobuf's empty default here.
  if (filter.ids().uuids_size() > 0) query.Where("id IN ?", {orm::IdList(filter.ids())});
  if (filter.has_nextversion()) query.Where(orm::IdEquals("next_version", filter.nextversion()));
  // The unknown kind (0) cannot be selected: 0 means "any kind".
  if (filter.type() != 0) query.Where("type = ?", {int64_t{filter.type()}});
  if (filter.has_customerid()) query.Where(orm::IdEquals("customer_id", filter.customerid()));
  return {std::move(query), std::nullopt};
}

orm::Listed BeforeListIotVendor(const manage_task_map::ListIotVendorReq& req, const util::Context& /*ctx*/,
                                orm::Query query) {
  if (!req.has_filter()) return {std::move(query), std::nullopt};
  const auto& filter = req.filter();
  if (filter.ids().uuids_size() > 0) query.Where("id IN ?", {orm::IdList(filter.ids())});
  // Vendors follow the same identifier and kind rules as devices, with no version or customer
  // condition.
  if (filter.type() != 0) query.Where("type = ?", {int64_t{filter.type()}});
  return {std::move(query), std::nullopt};
}

}  // namespace teleop::records
