// Every record's column table against the tables of its family, written from
// those tables (not from the generator's output).

#include <gtest/gtest.h>

#include "records/helpers.h"
#include "records/records.h"

namespace {

using teleop::orm::Kind;
using namespace teleop::records;
using teleop::testing::ExpectTable;
using teleop::testing::kKeyDefault;
using teleop::testing::kKeyType;

TEST(RecordSchema, PointsOfInterest) {
  ExpectTable(PointOfInterestORM::Schema(), "point_of_interests",
              {
                  {"BsId", "bs_id", Kind::kText},
                  {"CreatedAt", "created_at", Kind::kTime},
                  {"DeletedAt", "deleted_at", Kind::kTime},
                  {"DescType", "desc_type", Kind::kInt32},
                  {"EndPoint", "end_point", Kind::kMessage, "tinyblob"},
                  {"Id", "id", Kind::kIdentifier, kKeyType, kKeyDefault, true},
                  {"LiftId", "lift_id", Kind::kText},
                  {"Name", "name", Kind::kText},
                  {"Rectangle", "rectangle", Kind::kMessage, "blob"},
                  {"RelationId", "relation_id", Kind::kIdentifier},
                  {"StartPoint", "start_point", Kind::kMessage, "tinyblob"},
                  {"TakeLiftPoint", "take_lift_point", Kind::kMessage, "blob"},
                  {"Type", "type", Kind::kInt32},
                  {"WaitLiftPoint", "wait_lift_point", Kind::kMessage, "blob"},
              });
  EXPECT_EQ(PointOfInterestORM{}.TableName(), "point_of_interests");
}

const char* kBinary = "binary(16)";

TEST(RecordSchema, MapsAndRelations) {
  ExpectTable(MapDataORM::Schema(), "map_data",
              {
                  {"CreatedAt", "created_at", Kind::kTime},
                  {"CustomerId", "customer_id", Kind::kIdentifier},
                  {"Id", "id", Kind::kIdentifier, kKeyType, kKeyDefault, true},
                  {"Name", "name", Kind::kText},
                  {"NextVersion", "next_version", Kind::kIdentifier},
              });
  ExpectTable(MapZoneRelationORM::Schema(), "map_zone_relations",
              {
                  {"DeletedAt", "deleted_at", Kind::kTime},
                  {"Id", "id", Kind::kIdentifier, kKeyType, kKeyDefault, true},
                  {"MapId", "map_id", Kind::kIdentifier, kBinary, "", false, "idx_map_id"},
                  {"ZoneId", "zone_id", Kind::kIdentifier, kBinary, "", false, "idx_zone_id"},
              });
  EXPECT_EQ(MapDataORM{}.TableName(), "map_data");
  EXPECT_EQ(MapZoneRelationORM{}.TableName(), "map_zone_relations");
}

TEST(RecordSchema, Zones) {
  ExpectTable(ZoneInfoORM::Schema(), "zone_infos",
              {
                  {"Building", "building", Kind::kText},
                  {"CreatedAt", "created_at", Kind::kTime},
                  {"CustomerId", "customer_id", Kind::kIdentifier},
                  {"DeletedAt", "deleted_at", Kind::kTime},
                  {"Floor", "floor", Kind::kText},
                  {"FreeThresh", "free_thresh", Kind::kFloat},
                  {"Id", "id", Kind::kIdentifier, "", "", true},
                  {"ImportPkg", "import_pkg", Kind::kText},
                  {"InuseAddr", "inuse_addr", Kind::kText},
                  {"MapYamlAddr", "map_yaml_addr", Kind::kText},
                  {"Name", "name", Kind::kText},
                  {"OccupiedThresh", "occupied_thresh", Kind::kFloat},
                  {"Origin", "origin", Kind::kText},
                  {"OriginalAddr", "original_addr", Kind::kText},
                  {"PBStreamAddr", "pb_stream_addr", Kind::kText},
                  {"PcdFileAddr", "pcd_file_addr", Kind::kText},
                  {"Resolution", "resolution", Kind::kFloat},
                  {"Rotation", "rotation", Kind::kFloat},
                  {"Thumbnail", "thumbnail", Kind::kText},
              });
  ExpectTable(ZoneDataORM::Schema(), "zone_data",
              {
                  {"CompartmentControllerId", "compartment_controller_id", Kind::kIdentifier},
                  {"CompartmentMapIds", "compartment_map_ids", Kind::kMessage, "blob"},
                  {"CreatedAt", "created_at", Kind::kTime},
                  {"CustomerId", "customer_id", Kind::kIdentifier},
                  {"EditLayoutIds", "edit_layout_ids", Kind::kMessage, "blob"},
                  {"Id", "id", Kind::kIdentifier, kKeyType, kKeyDefault, true},
                  {"NextVersion", "next_version", Kind::kIdentifier},
                  {"PoiIds", "poi_ids", Kind::kMessage, "blob"},
                  {"SegIds", "seg_ids", Kind::kMessage, "blob"},
                  {"SegSets", "seg_sets", Kind::kMessage, "blob"},
                  {"ZoneNativeId", "zone_native_id", Kind::kIdentifier},
              });
  ExpectTable(CompartmentDataControllerORM::Schema(), "compartment_data_controllers",
              {
                  {"CompartmentMapIds", "compartment_map_ids", Kind::kMessage, "blob"},
                  {"Id", "id", Kind::kIdentifier, kKeyType, kKeyDefault, true},
              });
  ExpectTable(ZoneVerificationORM::Schema(), "zone_verifications",
              {
                  {"Id", "id", Kind::kIdentifier, "", "", true},
                  {"MapPbstreamMd5", "map_pbstream_md5", Kind::kText},
                  {"PcdFileMd5", "pcd_file_md5", Kind::kText},
                  {"SourceDeviceId", "source_device_id", Kind::kIdentifier},
                  {"SourceHostname", "source_hostname", Kind::kText},
                  {"SourceZoneFilePath", "source_zone_file_path", Kind::kText},
                  {"UsemapPgmMd5", "usemap_pgm_md5", Kind::kText},
                  {"ZoneDataId", "zone_data_id", Kind::kIdentifier},
              });
  EXPECT_EQ(ZoneInfoORM{}.TableName(), "zone_infos");
  EXPECT_EQ(ZoneDataORM{}.TableName(), "zone_data");
  EXPECT_EQ(CompartmentDataControllerORM{}.TableName(), "compartment_data_controllers");
  EXPECT_EQ(ZoneVerificationORM{}.TableName(), "zone_verifications");
}

TEST(RecordSchema, Segmentations) {
  ExpectTable(SegORM::Schema(), "segs",
              {
                  {"CompartmentMapId", "compartment_map_id", Kind::kIdentifier},
                  {"CreatedAt", "created_at", Kind::kTime},
                  {"DeletedAt", "deleted_at", Kind::kTime},
                  {"DisinfectantMgL", "disinfectant_mg_l", Kind::kInt32},
                  {"HAICLevel", "haic_level", Kind::kInt32},
                  {"Id", "id", Kind::kIdentifier, kKeyType, kKeyDefault, true},
                  {"Name", "name", Kind::kText},
                  {"Rectangle", "rectangle", Kind::kMessage, "blob"},
                  {"SegType", "seg_type", Kind::kInt32},
              });
  ExpectTable(SegPoiRelationORM::Schema(), "seg_poi_relations",
              {
                  {"DeletedAt", "deleted_at", Kind::kTime},
                  {"Id", "id", Kind::kIdentifier, kKeyType, kKeyDefault, true},
                  {"PoiId", "poi_id", Kind::kIdentifier, kBinary, "", false, "idx_sub_task_id"},
                  {"SegId", "seg_id", Kind::kIdentifier, kBinary, "", false, "idx_task_id"},
              });
  EXPECT_EQ(SegORM{}.TableName(), "segs");
  EXPECT_EQ(SegPoiRelationORM{}.TableName(), "seg_poi_relations");
}

TEST(RecordSchema, EditLayouts) {
  ExpectTable(EditLayoutsORM::Schema(), "edit_layouts",
              {
                  {"CreatedAt", "created_at", Kind::kTime},
                  {"DeletedAt", "deleted_at", Kind::kTime},
                  {"DescType", "desc_type", Kind::kInt32},
                  {"EndPoint", "end_point", Kind::kMessage, "tinyblob"},
                  {"Id", "id", Kind::kIdentifier, kKeyType, kKeyDefault, true},
                  {"Name", "name", Kind::kText},
                  {"Order", "order", Kind::kInt32},
                  {"Points", "points", Kind::kMessage, "blob"},
                  {"Radius", "radius", Kind::kFloat},
                  {"Rectangle", "rectangle", Kind::kMessage, "blob"},
                  {"RelationId", "relation_id", Kind::kIdentifier},
                  {"RelationType", "relation_type", Kind::kInt32},
                  {"StartPoint", "start_point", Kind::kMessage, "tinyblob"},
                  {"Type", "type", Kind::kInt32},
              });
  EXPECT_EQ(EditLayoutsORM{}.TableName(), "edit_layouts");
}

// Alerts, work orders, consumables, sessions, tokens and sync tasks.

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
  ExpectTable(DeviceAlertTimeORM::Schema(), "device_alert_times",
              {
                  {"DeviceName", "device_name", Kind::kText},
                  {"Id", "id", Kind::kIdentifier, kKeyType, kKeyDefault, true},
                  {"LastAlertTime", "last_alert_time", Kind::kTime},
              });
  EXPECT_EQ(AlertORM{}.TableName(), "alerts");
  EXPECT_EQ(DeviceAlertTimeORM{}.TableName(), "device_alert_times");
}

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
  EXPECT_EQ(UpDownSyncTaskInfoORM{}.TableName(), "up_down_sync_task_infos");
}

}  // namespace
