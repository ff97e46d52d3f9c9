// The column tables of the site and device records against the record tables
// of their families, written from those tables (not from the generator's
// output).

#include <gtest/gtest.h>

#include "cloud/operate_calibration_data.orm.h"
#include "cloud/operate_robot_location.orm.h"
#include "cloud/operate_water_data.orm.h"
#include "records/board_info.h"
#include "records/compartment.h"
#include "records/helpers.h"
#include "records/iot.h"

namespace {

using teleop::orm::Kind;
using namespace teleop::records;
using teleop::testing::ExpectedColumn;
using teleop::testing::ExpectTable;
using teleop::testing::kKeyDefault;
using teleop::testing::kKeyType;

// The key column shared by most records below. Its later fields come positionally from
// ExpectedColumn in the helpers. BoardInfo's table writes its own Id instead, because that Id has
// an empty default rather than kKeyDefault.
const ExpectedColumn kKey = {"Id", "id", Kind::kIdentifier, kKeyType, kKeyDefault, true};

// Checks one row type in two ways: its static Schema() against the expected columns through
// ExpectTable, and the table name that a default-constructed row reports. A row whose schema and
// instance disagree on the table name fails here. Row must be default-constructible.
template <class Row>
void ExpectRow(const char* table, const std::vector<ExpectedColumn>& want) {
  // The schema is checked against the table name as well as the column list, so a column table
  // filed under the wrong table fails even when every column matches.
  ExpectTable(Row::Schema(), table, want);
  // A fresh Row{} is used, so the name must not depend on any field being set.
  EXPECT_EQ(Row{}.TableName(), table);
}

// Each table below lists its columns in alphabetical order of field name, so kKey sits where "Id"
// sorts. Dir and Position here are message columns stored as tinyblob.
TEST(RecordSchema, RobotLocations) {
  // CurTask, CurSubTask and CurZone are identifier columns. TaskProgress and LocationScore are
  // floats. The only time columns are the creation and update stamps.
  ExpectRow<RobotLocationORM>("robot_locations", {
                                                     {"CreatedAt", "created_at", Kind::kTime},
                                                     {"CurSubTask", "cur_sub_task", Kind::kIdentifier},
                                                     {"CurTask", "cur_task", Kind::kIdentifier},
                                                     {"CurZone", "cur_zone", Kind::kIdentifier},
                                                     {"Dir", "dir", Kind::kMessage, "tinyblob"},
                                                     kKey,
                                                     {"LocationScore", "location_score", Kind::kFloat},
                                                     {"Position", "position", Kind::kMessage, "tinyblob"},
                                                     {"TaskProgress", "task_progress", Kind::kFloat},
                                                     {"UpdatedAt", "updated_at", Kind::kTime},
                                                 });
}

// Compartment data refers to its track through the identifier column TrackId. Its SoftDelete and
// EnsureDelete flags are plain booleans, and PipelineStatus is a 32-bit integer with its own
// update time.
TEST(RecordSchema, CompartmentsAndTracks) {
  // Thirteen columns with the key among them. Every address and Md5 column is text, and
  // MapCollectionOverTime is a time column rather than a number.
  ExpectRow<CompartmentDataORM>("compartment_data",
                                {
                                    {"CompartmentPkgKey", "compartment_pkg_key", Kind::kText},
                                    {"CompartmentPkgMd5", "compartment_pkg_md5", Kind::kText},
                                    {"CreatedAt", "created_at", Kind::kTime},
                                    {"EnsureDelete", "ensure_delete", Kind::kBool},
                                    kKey,
                                    {"MapCollectionOverTime", "map_collection_over_time", Kind::kTime},
                                    {"MapSourceFileAddr", "map_source_file_addr", Kind::kText},
                                    {"MapSourceFileMd5", "map_source_file_md5", Kind::kText},
                                    {"PipelineStatus", "pipeline_status", Kind::kInt32},
                                    {"PipelineStatusUpdateAt", "pipeline_status_update_at", Kind::kTime},
                                    {"SegmentResultAddr", "segment_result_addr", Kind::kText},
                                    {"SoftDelete", "soft_delete", Kind::kBool},
                                    {"TrackId", "track_id", Kind::kIdentifier},
                                });
  // Track data has CreatedAt as its only time column and no update stamp. NextVersion is an
  // identifier, not a counter.
  ExpectRow<TrackDataORM>("track_data", {
                                            {"CreatedAt", "created_at", Kind::kTime},
                                            kKey,
                                            {"NextVersion", "next_version", Kind::kIdentifier},
                                            {"TrackFileAddr", "track_file_addr", Kind::kText},
                                            {"TrackFileMd5", "track_file_md5", Kind::kText},
                                        });
}

// Board info keeps ModifyTime and DeletedAt beside CreatedAt. Its Id matches kKey in every part
// but the default, which is empty.
TEST(RecordSchema, BoardsAndAssociations) {
  ExpectRow<BoardInfoORM>("board_infos",
                          {
                              {"BoardType", "board_type", Kind::kInt32},
                              {"CreatedAt", "created_at", Kind::kTime},
                              {"DeletedAt", "deleted_at", Kind::kTime},
                              {"Id", "id", Kind::kIdentifier, kKeyType, "", true},  // no default
                              {"ModifyTime", "modify_time", Kind::kTime},
                          });
  // The association table links DeviceId to BoardId as identifier columns. Unlike board info, it
  // has no modification time.
  ExpectRow<DeviceBoardAssociationORM>("device_board_associations",
                                       {
                                           {"BoardId", "board_id", Kind::kIdentifier},
                                           {"CreatedAt", "created_at", Kind::kTime},
                                           {"DeletedAt", "deleted_at", Kind::kTime},
                                           {"DeviceId", "device_id", Kind::kIdentifier},
                                           kKey,
                                       });
}

// Calibration Files is a message column typed blob, not the tinyblob used by the robot location
// messages. Board is a 32-bit integer here.
TEST(RecordSchema, CalibrationData) {
  ExpectRow<RobotCalibrationInfoORM>("robot_calibration_infos",
                                     {
                                         {"Board", "board", Kind::kInt32},
                                         {"CreatedAt", "created_at", Kind::kTime},
                                         {"Files", "files", Kind::kMessage, "blob"},
                                         kKey,
                                         {"ModifyTime", "modify_time", Kind::kTime},
                                         {"NextVersion", "next_version", Kind::kIdentifier},
                                         {"RobotId", "robot_id", Kind::kIdentifier},
                                     });
  // The calibration file table has just three columns: content and path as text, plus the key.
  ExpectRow<OperateCalibrationFileORM>("operate_calibration_files",
                                       {
                                           {"FileContent", "file_content", Kind::kText},
                                           kKey,
                                           {"Path", "path", Kind::kText},
                                       });
}

// The two vendor configurations differ by table. On a device, VendorConf and DeviceConf are bytes
// in bytea columns; on a vendor, VendorConf is text in a text column.
TEST(RecordSchema, IotDevicesAndVendors) {
  ExpectRow<IotDeviceORM>("iot_devices", {
                                             {"CreatedAt", "created_at", Kind::kTime},
                                             {"CustomerId", "customer_id", Kind::kIdentifier},
                                             {"DeviceConf", "device_conf", Kind::kBytes, "bytea"},
                                             kKey,
                                             {"IotVendorId", "iot_vendor_id", Kind::kIdentifier},
                                             {"Name", "name", Kind::kText},
                                             {"NextVersion", "next_version", Kind::kIdentifier},
                                             {"Type", "type", Kind::kInt32},
                                             {"VendorConf", "vendor_conf", Kind::kBytes, "bytea"},
                                         });
  ExpectRow<IotVendorORM>("iot_vendors", {
                                             {"CreatedAt", "created_at", Kind::kTime},
                                             kKey,
                                             {"Name", "name", Kind::kText},
                                             {"Type", "type", Kind::kInt32},
                                             {"VendorConf", "vendor_conf", Kind::kText, "text"},
                                         });
}

// ContentLength is the only 64-bit integer column in these tables, while Type stays a 32-bit
// integer. The storage location is split into two text columns, S3Bucket and S3Key.
TEST(RecordSchema, WaterData) {
  ExpectRow<DirtyDetectDataORM>("dirty_detect_data", {
                                                         {"ContentLength", "content_length", Kind::kInt64},
                                                         {"CreatedAt", "created_at", Kind::kTime},
                                                         kKey,
                                                         {"RobotId", "robot_id", Kind::kIdentifier},
                                                         {"RobotName", "robot_name", Kind::kText},
                                                         {"S3Bucket", "s3_bucket", Kind::kText},
                                                         {"S3Key", "s3_key", Kind::kText},
                                                         {"TaskId", "task_id", Kind::kIdentifier},
                                                         {"Type", "type", Kind::kInt32},
                                                     });
}

// Field numbers and names of each record and list filter as its family's
// tables give them.
TEST(RecordSchema, SiteRecordAndFilterFieldsByNumber) {
  using Fields = std::vector<std::pair<int, std::string>>;
  // Each entry pairs a message descriptor with its fields as number and name. Names keep their
  // declared spelling, so both "id" and "Id" and both "track_id" and "CurTask" styles appear. Gaps
  // in the numbering are part of what is checked: CompartmentData has no 3 and
  // ListIotVendorReqFilter has no 2.
  const std::vector<std::pair<const google::protobuf::Descriptor*, Fields>> records = {
      {manage_task_map::RobotLocation::descriptor(),
       {{1, "id"},
        {2, "Position"},
        {3, "Dir"},
        {4, "CurZone"},
        {5, "CreatedAt"},
        {6, "UpdatedAt"},
        {7, "CurTask"},
        {8, "CurSubTask"},
        {9, "TaskProgress"},
        {10, "LocationScore"}}},
      {manage_task_map::CompartmentData::descriptor(),
       {{1, "Id"},
        {2, "PipelineStatus"},
        {4, "MapSourceFileAddr"},
        {5, "MapSourceFileMd5"},
        {6, "MapCollectionOverTime"},
        {7, "track_id"},
        {8, "SegmentResultAddr"},
        {9, "CreatedAt"},
        {10, "SoftDelete"},
        {11, "EnsureDelete"},
        {12, "CompartmentPkgKey"},
        {13, "CompartmentPkgMd5"},
        {14, "PipelineStatusUpdateAt"}}},
      {manage_task_map::TrackData::descriptor(),
       {{1, "Id"}, {2, "TrackFileAddr"}, {3, "TrackFileMd5"}, {4, "NextVersion"}, {5, "CreatedAt"}}},
      {manage_task_map::BoardInfo::descriptor(),
       {{1, "Id"}, {2, "CreatedAt"}, {3, "ModifyTime"}, {4, "DeletedAt"}, {5, "BoardType"}}},
      {manage_task_map::DeviceBoardAssociation::descriptor(),
       {{1, "Id"}, {2, "CreatedAt"}, {3, "DeletedAt"}, {4, "DeviceId"}, {5, "BoardId"}}},
      {manage_task_map::RobotCalibrationInfo::descriptor(),
       {{1, "Id"},
        {2, "RobotId"},
        {3, "CreatedAt"},
        {4, "ModifyTime"},
        {5, "Board"},
        {6, "NextVersion"},
        {7, "Files"}}},
      {manage_task_map::OperateCalibrationFile::descriptor(), {{1, "Id"}, {2, "FileContent"}, {3, "Path"}}},
      {manage_task_map::IotDevice::descriptor(),
       {{1, "id"},
        {2, "vendor_conf"},
        {3, "type"},
        {4, "NextVersion"},
        {5, "CustomerId"},
        {6, "CreatedAt"},
        {7, "iot_vendor_id"},
        {8, "device_conf"},
        {9, "name"}}},
      {manage_task_map::IotVendor::descriptor(),
       {{1, "id"}, {2, "name"}, {3, "vendor_conf"}, {4, "created_at"}, {5, "type"}}},
      {manage_task_map::DirtyDetectData::descriptor(),
       {{1, "Id"},
        {2, "CreatedAt"},
        {3, "Type"},
        {4, "S3Key"},
        {5, "S3Bucket"},
        {6, "TaskId"},
        {7, "RobotId"},
        {8, "RobotName"},
        {9, "ContentLength"}}},
      {manage_task_map::ListRobotLocationReqFilter::descriptor(), {{1, "robot_ids"}}},
      {manage_task_map::ListCompartmentDataReqFilter::descriptor(), {{1, "ids"}}},
      {manage_task_map::ListTrackDataReqFilter::descriptor(), {{1, "IsDeleted"}, {2, "ids"}}},
      {manage_task_map::ListBoardInfoReqFilter::descriptor(), {{1, "ids"}}},
      {manage_task_map::ListDeviceBoardAssociationReqFilter::descriptor(),
       {{1, "ids"}, {2, "deviceId"}, {3, "boardId"}}},
      {manage_task_map::ListRobotCalibrationInfoReqFilter::descriptor(),
       {{1, "ids"}, {2, "RobotId"}, {3, "NextVersion"}, {4, "Board"}}},
      {manage_task_map::ListCalibrationFileReqFilter::descriptor(), {{1, "ids"}}},
      {manage_task_map::ListIotDeviceReqFilter::descriptor(),
       {{1, "NextVersion"}, {2, "CustomerId"}, {3, "ids"}, {4, "type"}}},
      {manage_task_map::ListIotVendorReqFilter::descriptor(), {{1, "ids"}, {3, "type"}}},
      {manage_task_map::ListDirtyDetectDataReqFilter::descriptor(),
       {{1, "ids"}, {2, "TaskId"}, {3, "Type"}, {4, "RobotId"}, {5, "start_time"}, {6, "finish_time"}}},
  };
  // Every record and filter is checked even after a mismatch, because EXPECT_EQ does not stop the
  // loop. The descriptor's name labels each failure.
  for (const auto& [d, want] : records) {
    Fields got;
    // got is built in the descriptor's declaration order, not sorted by number. The comparison
    // therefore checks the order of declaration as well as each number and name.
    for (int i = 0; i < d->field_count(); ++i) got.emplace_back(d->field(i)->number(), d->field(i)->name());
    EXPECT_EQ(got, want) << d->name();
  }
  // Beyond number and name, the dirty-detect filter's Type must be a repeated field in packed
  // encoding.
  const auto* classes = manage_task_map::ListDirtyDetectDataReqFilter::descriptor()->FindFieldByName("Type");
  EXPECT_TRUE(classes->is_repeated() && classes->is_packed());
}

// Enumeration values by number, spelled as declared.
TEST(RecordSchema, SiteEnumerations) {
  // Each enumeration's names are listed in number order from zero, spelled exactly as declared.
  const std::vector<std::pair<const google::protobuf::EnumDescriptor*, std::vector<std::string>>> enums = {
      {manage_task_map::MapPipelineStatus_descriptor(),
       {"MAP_PIPELINE_NOT_START", "MAP_PIPELINE_IN_PROGRESS", "MAP_PIPELINE_EXECUTE_TIMEOUT",
        "MAP_PIPELINE_EXECUTE_FAILED", "MAP_PIPELINE_WAIT_DATA_UPLOAD", "MAP_PIPELINE_DATA_UPLOAD_TIMEOUT",
        "MAP_PIPELINE_WAIT_MANUAL_CHECK", "MAP_PIPELINE_MANUAL_CHECK_FAILED", "MAP_PIPELINE_COMPELETE",
        "MAP_PIPELINE_UPLOAD_FAILED"}},
      {manage_task_map::ToiletStatus_descriptor(), {"ALL_OPEN", "HALF_OPEN", "ALL_CLOSE"}},
      {manage_task_map::BoardType_descriptor(), {"vorlune", "orin"}},
      {manage_task_map::IotDeviceType_descriptor(),
       {"IotDeviceType_UNKNOWN", "IotDeviceTypeLift", "IotDeviceTypeBs", "IotDeviceTypeAccess"}},
      {manage_task_map::DataType_descriptor(),
       {"clean", "dirty", "internvl", "stubborn", "clean_clean", "clean_dirty", "clean_stubborn",
        "dirty_dirty", "dirty_clean", "dirty_stubborn", "stubborn_stubborn", "stubborn_clean",
        "stubborn_dirty"}},
  };
  for (const auto& [e, names] : enums) {
    // Names the enumeration in every failure raised during this iteration.
    SCOPED_TRACE(e->name());
    // Asserting the count first ends the test before names[i] could be read past its end when the
    // descriptor has more values than expected.
    ASSERT_EQ(e->value_count(), static_cast<int>(names.size()));
    for (int i = 0; i < e->value_count(); ++i) {
      // Values must be numbered 0, 1, 2 and so on in declaration order. A gap or a reordering
      // fails on the number as well as on the name.
      EXPECT_EQ(e->value(i)->number(), i);
      EXPECT_EQ(e->value(i)->name(), names[i]);
    }
  }
}

}  // namespace
