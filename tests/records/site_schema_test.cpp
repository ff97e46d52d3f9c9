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

const ExpectedColumn kKey = {"Id", "id", Kind::kIdentifier, kKeyType, kKeyDefault, true};

template <class Row>
void ExpectRow(const char* table, const std::vector<ExpectedColumn>& want) {
  ExpectTable(Row::Schema(), table, want);
  EXPECT_EQ(Row{}.TableName(), table);
}

TEST(RecordSchema, RobotLocations) {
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

TEST(RecordSchema, CompartmentsAndTracks) {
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
  ExpectRow<TrackDataORM>("track_data", {
                                            {"CreatedAt", "created_at", Kind::kTime},
                                            kKey,
                                            {"NextVersion", "next_version", Kind::kIdentifier},
                                            {"TrackFileAddr", "track_file_addr", Kind::kText},
                                            {"TrackFileMd5", "track_file_md5", Kind::kText},
                                        });
}

TEST(RecordSchema, BoardsAndAssociations) {
  ExpectRow<BoardInfoORM>("board_infos",
                          {
                              {"BoardType", "board_type", Kind::kInt32},
                              {"CreatedAt", "created_at", Kind::kTime},
                              {"DeletedAt", "deleted_at", Kind::kTime},
                              {"Id", "id", Kind::kIdentifier, kKeyType, "", true},  // no default
                              {"ModifyTime", "modify_time", Kind::kTime},
                          });
  ExpectRow<DeviceBoardAssociationORM>("device_board_associations",
                                       {
                                           {"BoardId", "board_id", Kind::kIdentifier},
                                           {"CreatedAt", "created_at", Kind::kTime},
                                           {"DeletedAt", "deleted_at", Kind::kTime},
                                           {"DeviceId", "device_id", Kind::kIdentifier},
                                           kKey,
                                       });
}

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
  ExpectRow<OperateCalibrationFileORM>("operate_calibration_files",
                                       {
                                           {"FileContent", "file_content", Kind::kText},
                                           kKey,
                                           {"Path", "path", Kind::kText},
                                       });
}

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

}  // namespace
