// What files_test.cpp leaves out of the record files of alerts, work orders,
// consumables, sessions, tokens and sync tasks: enumeration values, message
// order, the column options carried in the descriptors and JSON names.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "orm/options.pb.h"
#include "records/records.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FileDescriptor;

// The ten messages of one record, in declaration order.
std::vector<std::string> Ten(const std::string& w, const std::string& read) {
  // Read names put the read argument after the record name, e.g. Ten("WorkOrder", "ById") gives
  // ReadWorkOrderByIdReq. List has three messages, with its filter first.
  return {"Create" + w + "Req", "Create" + w + "Resp", "Read" + w + read + "Req", "Read" + w + read + "Resp",
          "Update" + w + "Req", "Update" + w + "Resp", "Delete" + w + "Req",      "List" + w + "ReqFilter",
          "List" + w + "Req",   "List" + w + "Resp"};
}

// Concatenates the parts in order, keeping duplicates.
std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Enumerations and messages are compared as whole ordered lists, so any added, removed or
// reordered entry fails the test.
TEST(OpsRecordFiles, EnumerationsAndMessagesInDeclarationOrder) {
  using Enums = std::vector<std::pair<std::string, std::vector<std::string>>>;  // values numbered from 0
  // Alerts, device alert times and both token kinds use read messages without ById. The sync
  // task's messages are named from UpDownSyncTask, while its record is UpDownSyncTaskInfo.
  const struct {
    const FileDescriptor* file;
    Enums enums;
    std::vector<std::string> messages;
  } files[] = {
      {manage_task_map::Alert::descriptor()->file(),
       {{"AlertLevel", {"UNSPECIFIED", "DEVELOPMENT", "OPERATIONS", "CUSTOMER"}},
        {"ExceptionLevel", {"P0", "P1", "P2", "P3"}}},
       Join({{"Alert"}, Ten("Alert", ""), {"DeviceAlertTime"}, Ten("DeviceAlertTime", "")})},
      {manage_task_map::WorkOrder::descriptor()->file(),
       {{"WorkOrderType",
         {"WorkOrderTypeUnknown", "WorkOrderTypeRepair", "WorkOrderTypeTechService",
          "WorkOrderTypeSuggestion"}},
        {"WorkOrderStatus", {"WorkOrderStatusWait", "WorkOrderStatusProcessing", "WorkOrderStatusDone"}}},
       Join({{"WorkOrder"}, Ten("WorkOrder", "ById")})},
      {manage_task_map::ConsumableType::descriptor()->file(),
       {{"ConsumType", {"right_side_swp", "left_side_swp", "main_swp", "roll_mop", "dust_bag", "squeegee"}},
        {"DeviceType", {"unknown", "evt1", "evt2", "evt3", "dvt1", "dvt2", "dvt3"}},
        {"ConsumableState", {"not_installed", "in_use", "depleted", "replaced"}}},
       Join({{"ConsumableType", "DeviceConsumable"},
             Ten("ConsumableType", "ById"),
             Ten("DeviceConsumable", "ById")})},
      {manage_task_map::SessionInfo::descriptor()->file(),
       {},
       Join({{"SessionInfo"}, Ten("SessionInfo", "ById")})},
      {manage_task_map::ControlToken::descriptor()->file(),
       {},
       Join({{"ControlToken"}, Ten("ControlToken", "")})},
      {manage_task_map::LiveToken::descriptor()->file(),
       {{"LiveTokenStatus", {"LiveTokenStatusCanUse", "LiveTokenStatusPlaying", "LiveTokenStatusFail"}}},
       Join({{"LiveToken"}, Ten("LiveToken", "")})},
      {updown_trans_task::UpDownSyncTaskInfo::descriptor()->file(),
       {{"SyncType", {"SYNC_UPLOAD", "SYNC_DOWNLOAD"}},
        {"SyncStatus", {"NOT_START", "IN_PROGRESS", "FAILED", "SUCCESS"}},
        {"ListUpDownSyncTaskCondition",
         {"LIST_UP_DOWN_SYNC_BY_IDS", "LIST_UP_DOWN_SYNC_BY_RESOURCE_IDS",
          "LIST_UP_DOWN_SYNC_BY_RELATED_CHASSIS_ID", "LIST_UP_DOWN_SYNC_BY_RELATED_CONTROLLER_ID"}}},
       Join({{"UpDownSyncTaskInfo"}, Ten("UpDownSyncTask", "ById")})},
  };
  for (const auto& want : files) {
    SCOPED_TRACE(want.file->name());
    Enums enums;
    for (int e = 0; e < want.file->enum_type_count(); ++e) {
      const auto* en = want.file->enum_type(e);
      auto& values = enums.emplace_back(en->name(), std::vector<std::string>{}).second;
      for (int v = 0; v < en->value_count(); ++v) {
        // Each value's number must equal its position, so numbering starts at 0 with no gaps;
        // undeclared numbers elsewhere are those past this range.
        EXPECT_EQ(en->value(v)->number(), v);
        values.push_back(en->value(v)->name());
      }
    }
    EXPECT_EQ(enums, want.enums);
    std::vector<std::string> messages;
    for (int m = 0; m < want.file->message_type_count(); ++m)
      messages.push_back(want.file->message_type(m)->name());
    // Messages must appear in the order the file declares them.
    EXPECT_EQ(messages, want.messages);
  }
}

// Column options as the descriptors carry them: the key's one type text with
// the primary-key flag, the material list's "blob", nothing else.
TEST(OpsRecordFiles, ColumnOptionsAndJsonNames) {
  // The key's type and default are compared as one option string. Only the session key carries a
  // bare binary(16).
  const std::string key = "binary(16);default:(UUID_TO_BIN(UUID()))";
  using Tagged = std::vector<std::tuple<std::string, std::string, bool>>;  // field, type, primary key
  // Field names are given as declared, so some records tag Id and others id.
  const std::vector<std::pair<const Descriptor*, Tagged>> records = {
      {manage_task_map::Alert::descriptor(), {{"Id", key, true}}},
      {manage_task_map::DeviceAlertTime::descriptor(), {{"Id", key, true}}},
      {manage_task_map::WorkOrder::descriptor(), {{"Id", key, true}, {"Materials", "blob", false}}},
      {manage_task_map::ConsumableType::descriptor(), {{"id", key, true}}},
      {manage_task_map::DeviceConsumable::descriptor(), {{"id", key, true}}},
      {manage_task_map::SessionInfo::descriptor(), {{"Id", "binary(16)", true}}},
      {manage_task_map::ControlToken::descriptor(), {{"id", key, true}}},
      {manage_task_map::LiveToken::descriptor(), {{"id", key, true}}},
      {updown_trans_task::UpDownSyncTaskInfo::descriptor(), {{"Id", key, true}}},
  };
  for (const auto& [record, want] : records) {
    SCOPED_TRACE(record->name());
    Tagged got;
    for (int i = 0; i < record->field_count(); ++i) {
      const auto* f = record->field(i);
      // No field of these records may be repeated.
      EXPECT_FALSE(f->is_repeated());
      // Untagged fields are skipped, so got lists only tagged fields, in declaration order. No tag
      // may set auto_increment or an index.
      if (!f->options().HasExtension(orm::field)) continue;
      const auto& tag = f->options().GetExtension(orm::field).tag();
      EXPECT_FALSE(tag.auto_increment());
      EXPECT_EQ(tag.index(), "");
      got.emplace_back(f->name(), tag.type(), tag.primary_key());
    }
    EXPECT_EQ(got, want);
  }
  // Declared names that are their own JSON names.
  for (const auto* d :
       {manage_task_map::SessionInfo::descriptor(), manage_task_map::WorkOrder::descriptor()}) {
    // Under protobuf's default naming, a field name without underscores is its own JSON name.
    for (int i = 0; i < d->field_count(); ++i) EXPECT_EQ(d->field(i)->json_name(), d->field(i)->name());
  }
  const auto* sync = updown_trans_task::UpDownSyncTaskInfo::descriptor();
  // The sync task mixes both forms: Id keeps its name, while related_chassis_map_id is
  // camel-cased.
  EXPECT_EQ(sync->FindFieldByName("Id")->json_name(), "Id");
  EXPECT_EQ(sync->FindFieldByName("related_chassis_map_id")->json_name(), "relatedChassisMapId");
}

}  // namespace
