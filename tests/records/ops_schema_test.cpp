// Column tables of alerts, work orders, consumables, sessions, control and
// live tokens and up/down sync tasks, written from their families' tables.

#include <gtest/gtest.h>

#include "records/helpers.h"
#include "records/records.h"

namespace {

using teleop::orm::Kind;
using namespace teleop::records;
using teleop::testing::ExpectTable;
using teleop::testing::kKeyDefault;
using teleop::testing::kKeyType;

// Each entry gives the field name, column name and kind; key entries add the column type, its
// default and the primary-key flag. Column names are the field names in snake case, e.g.
// AlertLevel becomes alert_level.
TEST(RecordSchema, Alerts) {
  ExpectTable(AlertORM::Schema(), "alerts",
              {
                  {"AlertLevel", "alert_level", Kind::kInt32},
                  {"AlertMessage", "alert_message", Kind::kText},
                  {"AlertTime", "alert_time", Kind::kTime},
                  {"DeviceId", "device_id", Kind::kIdentifier},
                  {"DeviceName", "device_name", Kind::kText},
                  {"ErrCode", "err_code", Kind::kText},
                  {"ExceptionLevel", "exception_level", Kind::kInt32},
                  {"Id", "id", Kind::kIdentifier, kKeyType, kKeyDefault, true},
                  {"LogId", "log_id", Kind::kText},
                  {"OriginalMessage", "original_message", Kind::kText},
                  {"ServiceName", "service_name", Kind::kText},
              });
  // Device alert times hold only a name and a last alert time beside the key.
  ExpectTable(DeviceAlertTimeORM::Schema(), "device_alert_times",
              {
                  {"DeviceName", "device_name", Kind::kText},
                  {"Id", "id", Kind::kIdentifier, kKeyType, kKeyDefault, true},
                  {"LastAlertTime", "last_alert_time", Kind::kTime},
              });
  // TableName on a default row must match the schema's name.
  EXPECT_EQ(AlertORM{}.TableName(), "alerts");
  EXPECT_EQ(DeviceAlertTimeORM{}.TableName(), "device_alert_times");
}

// Materials is the only message-kind column, typed blob as the descriptor option declares. Creater
// and Desc become creater and desc, changed only in case.
TEST(RecordSchema, WorkOrders) {
  ExpectTable(WorkOrderORM::Schema(), "work_orders",
              {
                  {"CreatedAt", "created_at", Kind::kTime},
                  {"Creater", "creater", Kind::kIdentifier},
                  {"CustomerId", "customer_id", Kind::kIdentifier},
                  {"Desc", "desc", Kind::kText},
                  {"DeviceId", "device_id", Kind::kIdentifier},
                  {"Id", "id", Kind::kIdentifier, kKeyType, kKeyDefault, true},
                  {"Materials", "materials", Kind::kMessage, "blob"},
                  {"Name", "name", Kind::kText},
                  {"Phone", "phone", Kind::kText},
                  {"Principal", "principal", Kind::kText},
                  {"Status", "status", Kind::kInt32},
                  {"Type", "type", Kind::kInt32},
                  {"UpdatedAt", "updated_at", Kind::kTime},
              });
  EXPECT_EQ(WorkOrderORM{}.TableName(), "work_orders");
}

// Life and ElapsedTime are duration columns, which the conversion tests show holding int64
// nanoseconds.
TEST(RecordSchema, Consumables) {
  ExpectTable(ConsumableTypeORM::Schema(), "consumable_types",
              {
                  {"ConsumableType", "consumable_type", Kind::kInt32},
                  {"DeviceType", "device_type", Kind::kInt32},
                  {"Id", "id", Kind::kIdentifier, kKeyType, kKeyDefault, true},
                  {"Life", "life", Kind::kDuration},
                  {"UseCount", "use_count", Kind::kInt32},
              });
  ExpectTable(DeviceConsumableORM::Schema(), "device_consumables",
              {
                  {"ConsumableTypeId", "consumable_type_id", Kind::kIdentifier},
                  {"DeviceId", "device_id", Kind::kIdentifier},
                  {"ElapsedCount", "elapsed_count", Kind::kInt32},
                  {"ElapsedTime", "elapsed_time", Kind::kDuration},
                  {"Id", "id", Kind::kIdentifier, kKeyType, kKeyDefault, true},
                  {"LastReplaceTime", "last_replace_time", Kind::kTime},
                  {"LastUpdateTime", "last_update_time", Kind::kTime},
                  {"State", "state", Kind::kInt32},
              });
  EXPECT_EQ(ConsumableTypeORM{}.TableName(), "consumable_types");
  EXPECT_EQ(DeviceConsumableORM{}.TableName(), "device_consumables");
}

// The session key keeps the key type but has an empty default, so the database makes no key. That
// is why inserting a session row without its id is refused.
TEST(RecordSchema, SessionsKeyHasNoDefault) {
  ExpectTable(SessionInfoORM::Schema(), "session_infos",
              {
                  {"ActiveUserId", "active_user_id", Kind::kText},
                  {"ClientId", "client_id", Kind::kText},
                  {"CloseAt", "close_at", Kind::kTime},
                  {"CloseUserId", "close_user_id", Kind::kText},
                  {"CreatedAt", "created_at", Kind::kTime},
                  {"Id", "id", Kind::kIdentifier, kKeyType, "", true},
                  {"ServerId", "server_id", Kind::kIdentifier},
                  {"SessionState", "session_state", Kind::kInt32},
                  {"SessionType", "session_type", Kind::kInt32},
                  {"Token", "token", Kind::kIdentifier},
              });
  EXPECT_EQ(SessionInfoORM{}.TableName(), "session_infos");
}

// Control tokens keep their token as a text column. Live tokens have no token column and hold
// RtmpKey and WebKey text instead.
TEST(RecordSchema, ControlAndLiveTokens) {
  ExpectTable(ControlTokenORM::Schema(), "control_tokens",
              {
                  {"DeviceId", "device_id", Kind::kIdentifier},
                  {"ExpiredAt", "expired_at", Kind::kTime},
                  {"Id", "id", Kind::kIdentifier, kKeyType, kKeyDefault, true},
                  {"Token", "token", Kind::kText},
              });
  ExpectTable(LiveTokenORM::Schema(), "live_tokens",
              {
                  {"DeviceId", "device_id", Kind::kIdentifier},
                  {"ExpiredAt", "expired_at", Kind::kTime},
                  {"FailReason", "fail_reason", Kind::kText},
                  {"Id", "id", Kind::kIdentifier, kKeyType, kKeyDefault, true},
                  {"LastCheck", "last_check", Kind::kTime},
                  {"RtmpKey", "rtmp_key", Kind::kText},
                  {"Status", "status", Kind::kInt32},
                  {"WebKey", "web_key", Kind::kText},
              });
  EXPECT_EQ(ControlTokenORM{}.TableName(), "control_tokens");
  EXPECT_EQ(LiveTokenORM{}.TableName(), "live_tokens");
}

// The key, resource, chassis map and controller are all identifier columns; the list hook's
// conditions compare against these four.
TEST(RecordSchema, UpDownSyncTasks) {
  ExpectTable(UpDownSyncTaskInfoORM::Schema(), "up_down_sync_task_infos",
              {
                  {"ErrorMsg", "error_msg", Kind::kText},
                  {"Id", "id", Kind::kIdentifier, kKeyType, kKeyDefault, true},
                  {"RelatedChassisMapId", "related_chassis_map_id", Kind::kIdentifier},
                  {"RelatedControllerId", "related_controller_id", Kind::kIdentifier},
                  {"ResourceId", "resource_id", Kind::kIdentifier},
                  {"RobotId", "robot_id", Kind::kText},
                  {"SyncStatus", "sync_status", Kind::kInt32},
                  {"SyncType", "sync_type", Kind::kInt32},
                  {"TransType", "trans_type", Kind::kInt32},
                  {"UpdateAt", "update_at", Kind::kTime},
              });
  // The table name must match the schema's, as for every other record.
  EXPECT_EQ(UpDownSyncTaskInfoORM{}.TableName(), "up_down_sync_task_infos");
}

}  // namespace
