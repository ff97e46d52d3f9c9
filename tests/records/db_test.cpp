// The record tables on a real MariaDB server: created from the column tables,
// filled from ToORM, read back through ToPB and narrowed by the list hooks.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "mariadb/mariadb.h"
#include "records/helpers.h"
#include "records/poi.h"

namespace {

using google::protobuf::util::MessageDifferencer;
using namespace teleop::records;
using namespace teleop::testing;
namespace orm = teleop::orm;

// Stores the records, then reads back the rows `where` selects, as records.
template <class Row, class Msg>
std::vector<Msg> StoreAndRead(const std::vector<Msg>& records, const orm::Query& where = {}) {
  MariaDb& db = MariaDb::Get();
  EXPECT_EQ(db.CreateTable<Row>(), std::nullopt);
  for (const Msg& m : records) {
    auto [row, err] = ToORM(m, Ctx());
    EXPECT_EQ(err, std::nullopt);
    EXPECT_EQ(db.Insert(row), std::nullopt);
  }
  auto [rows, err] = db.Read<Row>(where);
  EXPECT_EQ(err, std::nullopt);
  std::vector<Msg> out;
  for (const Row& row : rows) {
    auto [m, err2] = ToPB(row, Ctx());
    EXPECT_EQ(err2, std::nullopt);
    out.push_back(std::move(m));
  }
  return out;
}

template <class Msg>
void ExpectSame(const std::vector<Msg>& got, const std::vector<Msg>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(MessageDifferencer::Equals(got[i], want[i])) << got[i].DebugString() << "\nwant\n"
                                                             << want[i].DebugString();
  }
}

// A list hook's query, or the test fails.
orm::Query Narrowed(const orm::Listed& r) {
  EXPECT_EQ(r.error, std::nullopt);
  return r.value.value_or(orm::Query{});
}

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
