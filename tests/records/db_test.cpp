// The record tables on a real MariaDB server: created from the column tables,
// filled from ToORM, read back through ToPB and narrowed by the list hooks.

#include <gtest/gtest.h>

#include "records/db_helpers.h"
#include "records/poi.h"

namespace {

using namespace teleop::records;
using namespace teleop::testing;
namespace orm = teleop::orm;

manage_task_map::PointOfInterest Poi(int seed) {
  manage_task_map::PointOfInterest m;
  *m.mutable_id() = Id(seed);
  m.set_type(manage_task_map::waiting);
  m.set_name("poi " + std::to_string(seed));
  m.mutable_start_point()->set_x(seed);
  m.mutable_rectangle()->add_poses()->set_yaw(0.25);
  m.mutable_created_at()->set_seconds(1700000000 + seed);
  m.mutable_created_at()->set_nanos(123456000);  // the column keeps microseconds
  m.set_desc_type(manage_task_map::virtual_wall);
  m.set_bs_id("bs");
  m.mutable_wait_lift_point()->mutable_end_point()->set_y(2);
  *m.mutable_relation_id() = Id(seed + 100);
  // What a stored record reads back as: every message field present.
  m.mutable_end_point();
  m.mutable_take_lift_point();
  return m;
}

TEST(RecordsOnMariaDb, PointsOfInterest) {
  const std::vector all = {Poi(1), Poi(20), Poi(40)};
  ExpectSame(StoreAndRead<PointOfInterestORM>(all), all);

  manage_task_map::ListPoiReq req;
  *req.mutable_filter()->mutable_ids() = Ids({Id(40), Id(1), Id(99)});
  ExpectSame(StoreAndRead<PointOfInterestORM>(all, Narrowed(BeforeListPoi(req, Ctx(), {}))),
             {Poi(1), Poi(40)});

  // A key left out of the insert is made by the database.
  MariaDb& db = MariaDb::Get();
  auto [row, err] = ToORM(manage_task_map::PointOfInterest{}, Ctx());
  ASSERT_EQ(db.Insert(row, {"id"}), std::nullopt);
  auto [rows, err2] = db.Read<PointOfInterestORM>();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_NE(rows[0].Id, orm::Identifier{});
}

}  // namespace
