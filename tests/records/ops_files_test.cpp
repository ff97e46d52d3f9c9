// The registered files of alerts, work orders, consumables, sessions, tokens
// and sync tasks: imports, enumerations, message order, services and routes.

#include <google/api/annotations.pb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orm/options.pb.h"
#include "records/records.h"

namespace {

using google::protobuf::DescriptorPool;

// One record's share of a file: its ten messages and five methods.
struct Family {
  std::string record;
  std::string word;  // in message and method names
  std::string read;  // suffix of the read message and method
  std::string route;
};

struct Enum {
  std::string name;
  std::vector<std::string> values;  // numbered from 0
};

struct FileWant {
  std::string path;
  std::string package;
  std::vector<std::string> extra_imports;  // after the common ones
  std::vector<Enum> enums;
  std::vector<std::string> messages;
  std::string service;
  std::vector<Family> families;
};

std::vector<std::string> Ten(const Family& f) {
  const std::string& w = f.word;
  return {"Create" + w + "Req",         "Create" + w + "Resp",    "Read" + w + f.read + "Req",
          "Read" + w + f.read + "Resp", "Update" + w + "Req",     "Update" + w + "Resp",
          "Delete" + w + "Req",         "List" + w + "ReqFilter", "List" + w + "Req",
          "List" + w + "Resp"};
}

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Method, request, response, verb, path, body, object type.
using Method = std::vector<std::string>;

std::vector<Method> Methods(const std::string& package, const Family& f) {
  const std::string p = package + ".", w = f.word, r = "/api/v1/gorm/" + f.route + "/";
  return {
      {"Create" + w, p + "Create" + w + "Req", p + "Create" + w + "Resp", "POST", r + "create", "*", ""},
      {"Read" + w + f.read, p + "Read" + w + f.read + "Req", p + "Read" + w + f.read + "Resp", "GET",
       r + "read", "", ""},
      {"Update" + w, p + "Update" + w + "Req", p + "Update" + w + "Resp", "POST", r + "update", "*", ""},
      {"Delete" + w, p + "Delete" + w + "Req", "google.protobuf.Empty", "POST", r + "delete", "*", f.record},
      {"List" + w, p + "List" + w + "Req", p + "List" + w + "Resp", "POST", r + "list", "*", ""},
  };
}

std::vector<FileWant> Files() {
  const Family alert{"Alert", "Alert", "", "alert"};
  const Family alert_time{"DeviceAlertTime", "DeviceAlertTime", "", "device_alert_time"};
  const Family order{"WorkOrder", "WorkOrder", "ById", "work_order"};
  const Family type{"ConsumableType", "ConsumableType", "ById", "consumable_type"};
  const Family used{"DeviceConsumable", "DeviceConsumable", "ById", "device_consumable"};
  const Family session{"SessionInfo", "SessionInfo", "ById", "session_info"};
  const Family control{"ControlToken", "ControlToken", "", "control_token"};
  const Family live{"LiveToken", "LiveToken", "", "live_token"};
  const Family sync{"UpDownSyncTaskInfo", "UpDownSyncTask", "ById", "updown_sync_task"};
  const std::string mtm = "manage_task_map";
  return {
      {"cloud/operate_alert.proto",
       mtm,
       {},
       {{"AlertLevel", {"UNSPECIFIED", "DEVELOPMENT", "OPERATIONS", "CUSTOMER"}},
        {"ExceptionLevel", {"P0", "P1", "P2", "P3"}}},
       Join({{"Alert"}, Ten(alert), {"DeviceAlertTime"}, Ten(alert_time)}),
       "OperateAlertServer",
       {alert, alert_time}},
      {"cloud/operate_work_order.proto",
       mtm,
       {},
       {{"WorkOrderType",
         {"WorkOrderTypeUnknown", "WorkOrderTypeRepair", "WorkOrderTypeTechService",
          "WorkOrderTypeSuggestion"}},
        {"WorkOrderStatus", {"WorkOrderStatusWait", "WorkOrderStatusProcessing", "WorkOrderStatusDone"}}},
       Join({{"WorkOrder"}, Ten(order)}),
       "OperateWorkOrderServer",
       {order}},
      {"cloud/operate_consumable.proto",
       mtm,
       {"google/protobuf/duration.proto"},
       {{"ConsumType", {"right_side_swp", "left_side_swp", "main_swp", "roll_mop", "dust_bag", "squeegee"}},
        {"DeviceType", {"unknown", "evt1", "evt2", "evt3", "dvt1", "dvt2", "dvt3"}},
        {"ConsumableState", {"not_installed", "in_use", "depleted", "replaced"}}},
       Join({{"ConsumableType", "DeviceConsumable"}, Ten(type), Ten(used)}),
       "OperateConsumableServer",
       {type, used}},
      {"cloud/operate_session.proto",
       mtm,
       {"cloud/session_types.proto"},
       {},
       Join({{"SessionInfo"}, Ten(session)}),
       "OperateSessionInfoServer",
       {session}},
      {"cloud/operate_arm_control.proto",
       mtm,
       {},
       {},
       Join({{"ControlToken"}, Ten(control)}),
       "OperateControlTokenServer",
       {control}},
      {"cloud/operate_live_token.proto",
       mtm,
       {},
       {{"LiveTokenStatus", {"LiveTokenStatusCanUse", "LiveTokenStatusPlaying", "LiveTokenStatusFail"}}},
       Join({{"LiveToken"}, Ten(live)}),
       "OperateLiveTokenServer",
       {live}},
      {"cloud/operate_updown_sync_task.proto",
       "updown_trans_task",
       {"robot/map_transmission.proto"},
       {{"SyncType", {"SYNC_UPLOAD", "SYNC_DOWNLOAD"}},
        {"SyncStatus", {"NOT_START", "IN_PROGRESS", "FAILED", "SUCCESS"}},
        {"ListUpDownSyncTaskCondition",
         {"LIST_UP_DOWN_SYNC_BY_IDS", "LIST_UP_DOWN_SYNC_BY_RESOURCE_IDS",
          "LIST_UP_DOWN_SYNC_BY_RELATED_CHASSIS_ID", "LIST_UP_DOWN_SYNC_BY_RELATED_CONTROLLER_ID"}}},
       Join({{"UpDownSyncTaskInfo"}, Ten(sync)}),
       "UpDownSyncTaskServer",
       {sync}},
  };
}

TEST(OpsRecordFiles, DeclareTheirEnumerationsMessagesServicesAndRoutes) {
  const std::vector<std::string> common = {
      "utils/uuid.proto",
      "google/protobuf/empty.proto",
      "orm/options.proto",
      "query/collection_operators.proto",  // registered in place of the operators' other path
      "google/api/annotations.proto",
      "google/protobuf/timestamp.proto",
      "google/protobuf/field_mask.proto",
  };
  for (const FileWant& want : Files()) {
    SCOPED_TRACE(want.path);
    const auto* file = DescriptorPool::generated_pool()->FindFileByName(want.path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), want.package);
    EXPECT_EQ(file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO3);

    std::vector<std::string> imports = common, got_imports;
    imports.insert(imports.end(), want.extra_imports.begin(), want.extra_imports.end());
    for (int i = 0; i < file->dependency_count(); ++i) got_imports.push_back(file->dependency(i)->name());
    EXPECT_EQ(got_imports, imports);

    ASSERT_EQ(file->enum_type_count(), static_cast<int>(want.enums.size()));
    for (size_t e = 0; e < want.enums.size(); ++e) {
      const auto* en = file->enum_type(static_cast<int>(e));
      EXPECT_EQ(en->name(), want.enums[e].name);
      std::vector<std::string> values;
      for (int v = 0; v < en->value_count(); ++v) {
        EXPECT_EQ(en->value(v)->number(), v);
        values.push_back(en->value(v)->name());
      }
      EXPECT_EQ(values, want.enums[e].values);
    }

    std::vector<std::string> messages;
    for (int m = 0; m < file->message_type_count(); ++m) messages.push_back(file->message_type(m)->name());
    EXPECT_EQ(messages, want.messages);
    for (const Family& f : want.families) {
      const auto* record = file->FindMessageTypeByName(f.record);
      ASSERT_NE(record, nullptr);
      EXPECT_TRUE(record->options().GetExtension(orm::opts).ormable());
    }

    ASSERT_EQ(file->service_count(), 1);
    const auto* service = file->service(0);
    EXPECT_EQ(service->full_name(), want.package + "." + want.service);  // the methods' path prefix
    EXPECT_TRUE(service->options().GetExtension(orm::server).autogen());
    std::vector<Method> methods, got;
    for (const Family& f : want.families) {
      for (auto& m : Methods(want.package, f)) methods.push_back(std::move(m));
    }
    for (int i = 0; i < service->method_count(); ++i) {
      const auto* m = service->method(i);
      EXPECT_FALSE(m->client_streaming() || m->server_streaming());
      const auto& rule = m->options().GetExtension(google::api::http);
      got.push_back({m->name(), m->input_type()->full_name(), m->output_type()->full_name(),
                     rule.has_get() ? "GET" : "POST", rule.has_get() ? rule.get() : rule.post(), rule.body(),
                     m->options().GetExtension(orm::method).object_type()});
    }
    EXPECT_EQ(got, methods);
  }
}


// Column options as the descriptors carry them: the key's one type text with
// the primary-key flag, the material list's "blob", nothing else.
TEST(OpsRecordFiles, ColumnOptionsAndJsonNames) {
  const std::string key = "binary(16);default:(UUID_TO_BIN(UUID()))";
  using Tagged = std::vector<std::tuple<std::string, std::string, bool>>;  // field, type, primary key
  const std::vector<std::pair<const google::protobuf::Descriptor*, Tagged>> records = {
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
      EXPECT_FALSE(f->is_repeated());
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
    for (int i = 0; i < d->field_count(); ++i) EXPECT_EQ(d->field(i)->json_name(), d->field(i)->name());
  }
  const auto* sync = updown_trans_task::UpDownSyncTaskInfo::descriptor();
  EXPECT_EQ(sync->FindFieldByName("Id")->json_name(), "Id");
  EXPECT_EQ(sync->FindFieldByName("related_chassis_map_id")->json_name(), "relatedChassisMapId");
}

}  // namespace
