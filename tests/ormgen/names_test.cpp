/*
 * Tests the naming rules of the row generator. RowFieldName turns a proto field name into a
 * capitalised row-field name, SnakeCase turns that back into a column name, and TableName turns a
 * record name into its table name.
 */
#include <gtest/gtest.h>

#include "ormgen/names.h"

namespace {

using teleop::ormgen::RowFieldName;
using teleop::ormgen::SnakeCase;
using teleop::ormgen::TableName;

TEST(OrmNames, RowFieldAndColumnNames) {
  struct Case {
    const char* field;
    const char* row_field;
    const char* column;
  };
  // Underscore names are joined and capitalised, and names that are already capitalised keep their
  // form. SnakeCase keeps a run of capitals together, and a letter stays with its digits:
  // HAICLevel gives haic_level, and S3Bucket gives s3_bucket.
  const Case cases[] = {
      {"bs_id", "BsId", "bs_id"},
      {"SegID", "SegID", "seg_id"},
      {"HAICLevel", "HAICLevel", "haic_level"},
      {"PBStreamAddr", "PBStreamAddr", "pb_stream_addr"},
      {"PcdFileAddr", "PcdFileAddr", "pcd_file_addr"},
      {"S3Bucket", "S3Bucket", "s3_bucket"},
      {"DisinfectantMgL", "DisinfectantMgL", "disinfectant_mg_l"},
      {"AlertLevel", "AlertLevel", "alert_level"},
      {"serverId", "ServerId", "server_id"},
      {"map_pbstream_md5", "MapPbstreamMd5", "map_pbstream_md5"},
      {"order", "Order", "order"},
      {"Id", "Id", "id"},
      {"ZoneID", "ZoneID", "zone_id"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RowFieldName(c.field), c.row_field) << c.field;
    EXPECT_EQ(SnakeCase(RowFieldName(c.field)), c.column) << c.field;
  }
  // Row fields sort byte by byte: capitals first.
  EXPECT_LT(std::string("PBStreamAddr"), std::string("PcdFileAddr"));
}

TEST(OrmNames, TableNamesArePluralsExceptData) {
  const std::pair<const char*, const char*> cases[] = {
      {"PointOfInterest", "point_of_interests"},
      {"MapData", "map_data"},
      {"ZoneInfo", "zone_infos"},
      {"EditLayouts", "edit_layouts"},
      {"Seg", "segs"},
      {"DirtyDetectData", "dirty_detect_data"},
      {"UpDownSyncTaskInfo", "up_down_sync_task_infos"},
  };
  // Names ending in Data stay singular. A name that already ends in s, such as EditLayouts, gets
  // no second s.
  for (const auto& [record, table] : cases) EXPECT_EQ(TableName(record), table) << record;
}

}  // namespace
