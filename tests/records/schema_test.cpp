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

// Each entry lists the field name, column name and kind, then optionally a column type, a default,
// a flag set only on Id entries, and an index name. The column names are spelled out rather than
// derived, so any change in how names map shows up here.
TEST(RecordSchema, PointsOfInterest) {
  // Single-pose columns (start and end point) expect tinyblob. Rectangle and the two lift-point
  // columns expect blob.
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
  // The table name returned by a default row must match the one the schema is checked under.
  EXPECT_EQ(PointOfInterestORM{}.TableName(), "point_of_interests");
}

// The explicit column type used by the indexed identifier columns of the relation tables.
const char* kBinary = "binary(16)";

// Map data and map-zone relations.
TEST(RecordSchema, MapsAndRelations) {
  // Only Id carries the key type and key default. CustomerId and NextVersion are plain
  // identifiers.
  ExpectTable(MapDataORM::Schema(), "map_data",
              {
                  {"CreatedAt", "created_at", Kind::kTime},
                  {"CustomerId", "customer_id", Kind::kIdentifier},
                  {"Id", "id", Kind::kIdentifier, kKeyType, kKeyDefault, true},
                  {"Name", "name", Kind::kText},
                  {"NextVersion", "next_version", Kind::kIdentifier},
              });
  // MapId and ZoneId each name their own index and give binary(16) with an empty default, while Id
  // keeps the key settings.
  ExpectTable(MapZoneRelationORM::Schema(), "map_zone_relations",
              {
                  {"DeletedAt", "deleted_at", Kind::kTime},
                  {"Id", "id", Kind::kIdentifier, kKeyType, kKeyDefault, true},
                  {"MapId", "map_id", Kind::kIdentifier, kBinary, "", false, "idx_map_id"},
                  {"ZoneId", "zone_id", Kind::kIdentifier, kBinary, "", false, "idx_zone_id"},
              });
  // Each table name is also checked through a default-constructed row, not only through its
  // schema.
  EXPECT_EQ(MapDataORM{}.TableName(), "map_data");
  EXPECT_EQ(MapZoneRelationORM{}.TableName(), "map_zone_relations");
}

// Zone tables. ZoneInfo and ZoneVerification differ from the rest in how their Id is declared.
TEST(RecordSchema, Zones) {
  // Unlike most tables, Id here gives empty type and default strings but still sets the Id flag.
  // The float kinds cover thresholds, resolution and rotation.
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
  // The identifier lists and segment sets are whole messages stored as blob columns, one column
  // each.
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
  // A two-column table: the key and one blob of compartment map identifiers.
  ExpectTable(CompartmentDataControllerORM::Schema(), "compartment_data_controllers",
              {
                  {"CompartmentMapIds", "compartment_map_ids", Kind::kMessage, "blob"},
                  {"Id", "id", Kind::kIdentifier, kKeyType, kKeyDefault, true},
              });
  // Like ZoneInfo, Id gives empty type and default strings with the Id flag set.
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

// Segments and their links to points of interest.
TEST(RecordSchema, Segmentations) {
  // HAICLevel maps to haic_level and DisinfectantMgL to disinfectant_mg_l, so the expected column
  // names are written out by hand.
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
  // Both foreign keys name an index, and the index names are checked exactly as listed.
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

// Edit layouts use the same column types as points of interest for their poses and rectangle, plus
// a points blob, a float radius and an order column.
TEST(RecordSchema, EditLayouts) {
  // The Order field maps to a column named order. StartPoint and EndPoint expect tinyblob as in
  // point_of_interests.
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
  // The default row's table name must agree with the schema's.
  EXPECT_EQ(EditLayoutsORM{}.TableName(), "edit_layouts");
}

}  // namespace
