// Every record's column table against the tables of its family, written from
// those tables (not from the generator's output).

#include <gtest/gtest.h>

#include "records/helpers.h"
#include "records/poi.h"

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

}  // namespace
