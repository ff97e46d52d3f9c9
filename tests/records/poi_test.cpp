/*
 * Checks how a PointOfInterest message and its PointOfInterestORM row convert into each other
 * through ToORM and ToPB, and how BeforeListPoi narrows a list query. Each conversion returns a
 * value together with an optional error, and the tests unpack both with structured bindings. The
 * cases cover a lossless round trip, missing identifiers and submessages, and a bad field that
 * stops the conversion while the fields already done stay filled. They also cover the order in
 * which the four conversion hooks run and what each conversion returns when a hook fails.
 */
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "records/helpers.h"
#include "records/poi.h"

namespace {

using google::protobuf::util::MessageDifferencer;
using manage_task_map::PointOfInterest;
using namespace teleop::records;
using namespace teleop::testing;
namespace orm = teleop::orm;

// Gives each argument its own pose, with y = x + 1, so poses from different calls never compare
// equal. For example, MakePose(3) is x=3, y=4, yaw=0.5.
pose::Pose MakePose(double x) {
  pose::Pose p;
  p.set_x(x);
  p.set_y(x + 1);
  p.set_yaw(0.5);
  return p;
}

// Sets every field that a round trip must keep, so any column that is dropped or mixed up makes
// the whole-message comparison fail.
PointOfInterest FullPoi() {
  PointOfInterest m;
  *m.mutable_id() = Id(1);
  m.set_type(manage_task_map::liftDockingPoint);
  m.set_name("door");
  *m.mutable_start_point() = MakePose(1);
  *m.mutable_end_point() = MakePose(2);
  *m.mutable_rectangle()->add_poses() = MakePose(3);
  *m.mutable_rectangle()->add_poses() = MakePose(4);
  // Both parts of the timestamp are set, so the row's time must carry the nanoseconds as well as
  // the seconds.
  m.mutable_created_at()->set_seconds(1700000000);
  m.mutable_created_at()->set_nanos(123456789);
  // A negative seconds value must still come back unchanged, because the round-trip test compares
  // the whole message.
  m.mutable_deleted_at()->set_seconds(-5);
  m.set_desc_type(manage_task_map::virtual_wall);
  m.set_bs_id("bs-7");
  m.set_lift_id("lift-2");
  *m.mutable_wait_lift_point()->mutable_start_point() = MakePose(5);
  *m.mutable_take_lift_point()->mutable_end_point() = MakePose(6);
  *m.mutable_relation_id() = Id(100);
  return m;
}

// A full message goes through ToORM and then ToPB. The result must be field-for-field equal to the
// input, and some columns are also checked on the row in between.
TEST(PoiConversion, RoundTripKeepsEveryField) {
  const PointOfInterest m = FullPoi();
  auto [row, err] = ToORM(m, Ctx());
  ASSERT_FALSE(err) << *err;
  EXPECT_EQ(row.Id.Value().data, Id(1).uuid());
  // The row stores the enum's number, 4 for liftDockingPoint, not its name.
  EXPECT_EQ(row.Type, 4);
  // Message-valued columns hold the serialized bytes of the submessage.
  EXPECT_EQ(row.StartPoint, MakePose(1).SerializeAsString());
  EXPECT_EQ(row.CreatedAt, (orm::Time{1700000000, 123456789}));
  auto [back, err2] = ToPB(row, Ctx());
  ASSERT_FALSE(err2) << *err2;
  EXPECT_TRUE(MessageDifferencer::Equals(back, m)) << back.DebugString();
}

// An empty message with only a name set. The row gets 16 zero bytes for each identifier and an
// empty string for each message column. Both timestamps stay unset.
TEST(PoiConversion, MissingIdentifiersComeBackPresentAndZeroAndMessagesPresentAndEmpty) {
  PointOfInterest m;
  m.set_name("n");
  auto [row, err] = ToORM(m, Ctx());
  ASSERT_FALSE(err);
  EXPECT_EQ(row.Id.Value().data, std::string(16, '\0'));
  EXPECT_EQ(row.RelationId.Value().data, std::string(16, '\0'));
  EXPECT_EQ(row.StartPoint, "");
  // Time columns can be absent. An unset timestamp leaves them empty rather than holding a zero
  // time.
  EXPECT_FALSE(row.CreatedAt);
  EXPECT_FALSE(row.DeletedAt);

  auto [back, err2] = ToPB(row, Ctx());
  ASSERT_FALSE(err2);
  ASSERT_TRUE(back.has_id());
  EXPECT_EQ(back.id().uuid(), std::string(16, '\0'));
  ASSERT_TRUE(back.has_relation_id());
  EXPECT_EQ(back.relation_id().uuid(), std::string(16, '\0'));
  // Empty message columns decode into present, default submessages. So after a round trip every
  // has_ check is true, even though the input set none of them.
  EXPECT_TRUE(back.has_start_point() && back.has_end_point() && back.has_rectangle() &&
              back.has_wait_lift_point() && back.has_take_lift_point());
  EXPECT_EQ(back.rectangle().poses_size(), 0);
  // Unlike message columns, unset timestamps are not made present on the way back.
  EXPECT_FALSE(back.has_created_at());
  EXPECT_FALSE(back.has_deleted_at());
}

// An identifier that is not 16 bytes ends ToORM with an error naming the byte count. The row keeps
// only the fields converted before it.
TEST(PoiConversion, BadIdentifierStopsWithTheRowFilledSoFar) {
  PointOfInterest short_id = FullPoi();
  *short_id.mutable_id() = Id(1, 15);
  auto [row, err] = ToORM(short_id, Ctx());
  EXPECT_EQ(err, "invalid UUID (got 15 bytes)");
  // Because id is converted first, nothing has been written to the row when the error stops ToORM.
  EXPECT_TRUE(row == PointOfInterestORM{});  // id is the first field

  PointOfInterest long_relation = FullPoi();
  *long_relation.mutable_relation_id() = Id(1, 17);
  auto [row2, err2] = ToORM(long_relation, Ctx());
  EXPECT_EQ(err2, "invalid UUID (got 17 bytes)");
  // The reference row is a valid conversion with RelationId cleared. That is what a conversion
  // stopping just before its last field should leave.
  auto [full, none] = ToORM(FullPoi(), Ctx());
  full.RelationId = {};
  EXPECT_TRUE(row2 == full);  // relation_id is the last field
}

// ToPB fills fields in order and stops at a column it cannot decode. The fields before it are set,
// the failing submessage is present, and the later fields are left unset or at their defaults.
TEST(PoiConversion, UndecodableColumnLeavesTheLaterFieldsUnset) {
  auto [row, err] = ToORM(FullPoi(), Ctx());
  ASSERT_FALSE(err);
  // Bytes that do not parse as a Pose. The test expects the error text to name end_point.
  row.EndPoint = "\xff\xff\xff";
  auto [m, err2] = ToPB(row, Ctx());
  ASSERT_TRUE(err2);
  EXPECT_NE(err2->find("end_point"), std::string::npos) << *err2;
  EXPECT_EQ(m.id().uuid(), Id(1).uuid());
  EXPECT_EQ(m.type(), manage_task_map::liftDockingPoint);
  EXPECT_EQ(m.name(), "door");
  EXPECT_TRUE(MessageDifferencer::Equals(m.start_point(), MakePose(1)));
  // The end_point submessage exists even though decoding it failed.
  EXPECT_TRUE(m.has_end_point());
  EXPECT_FALSE(m.has_rectangle());
  EXPECT_FALSE(m.has_created_at());
  // desc_type stays at its default enum value, which shows the later fields were never assigned.
  EXPECT_EQ(m.desc_type(), manage_task_map::central);
  EXPECT_EQ(m.bs_id(), "");
  EXPECT_FALSE(m.has_relation_id());
}

// Hooks that record their calls and fail where told.
class PoiHooks : public PointOfInterestWithBeforeToORM,
                 public PointOfInterestWithAfterToORM,
                 public PointOfInterestWithBeforeToPB,
                 public PointOfInterestWithAfterToPB {
 public:
  // fail names the single hook that returns an error. An empty string makes none of them fail.
  explicit PoiHooks(std::string fail) : fail_(std::move(fail)) {}
  // Before the fields are copied the row is still empty, so an empty Name is the expected state.
  orm::Error BeforeToORM(const teleop::util::Context&, PointOfInterestORM& row) override {
    return Call("BeforeToORM", row.Name.empty());
  }
  // After the copy, Name holds "door" from FullPoi.
  orm::Error AfterToORM(const teleop::util::Context&, PointOfInterestORM& row) override {
    return Call("AfterToORM", row.Name == "door");
  }
  // On the way back the message is checked the same way: empty before the fields are copied,
  // "door" after.
  orm::Error BeforeToPB(const teleop::util::Context&, PointOfInterest& m) override {
    return Call("BeforeToPB", m.name().empty());
  }
  orm::Error AfterToPB(const teleop::util::Context&, PointOfInterest& m) override {
    return Call("AfterToPB", m.name() == "door");
  }
  // A trace that the cases compare exactly. Each hook name is followed by a space, or by "? " when
  // the hook saw an unexpected state.
  std::string calls;

 private:
  // Records every call, and returns "<name> failed" only for the configured hook.
  orm::Error Call(const std::string& name, bool saw_expected_state) {
    calls += name + (saw_expected_state ? " " : "? ");
    if (name == fail_) return name + " failed";
    return std::nullopt;
  }
  std::string fail_;
};

TEST(PoiConversion, HooksRunAroundTheFieldsAndTheirErrorsReturnThePartialResult) {
  struct Case {
    std::string fail;
    std::string calls;
    bool row_filled;  // of ToORM's result
    bool msg_filled;  // of ToPB's result
  };
  // A failing Before hook ends its conversion at once: the result stays empty and the matching
  // After hook never runs. For example, when BeforeToORM fails the trace lacks AfterToORM, yet
  // both PB hooks still run. A failing After hook returns an error but keeps the filled result.
  const Case cases[] = {
      {"", "BeforeToORM AfterToORM BeforeToPB AfterToPB ", true, true},
      {"BeforeToORM", "BeforeToORM BeforeToPB AfterToPB ", false, true},
      {"AfterToORM", "BeforeToORM AfterToORM BeforeToPB AfterToPB ", true, true},
      {"BeforeToPB", "BeforeToORM AfterToORM BeforeToPB ", true, false},
      {"AfterToPB", "BeforeToORM AfterToORM BeforeToPB AfterToPB ", true, true},
  };
  // The reference row is converted without hooks. ToPB starts from it, so a failed ToORM in one
  // case does not change that case's ToPB check.
  auto [full_row, e] = ToORM(FullPoi(), Ctx());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fail);
    PoiHooks hooks(c.fail);
    auto [row, err] = ToORM(FullPoi(), Ctx(), &hooks);
    // An error is expected only when one of the two ToORM hooks is told to fail.
    EXPECT_EQ(err.has_value(), c.fail == "BeforeToORM" || c.fail == "AfterToORM");
    EXPECT_EQ(row == full_row, c.row_filled);
    auto [m, err2] = ToPB(full_row, Ctx(), &hooks);
    EXPECT_EQ(err2.has_value(), c.fail == "BeforeToPB" || c.fail == "AfterToPB");
    if (err2) {
      EXPECT_EQ(*err2, c.fail + " failed");
    }
    EXPECT_EQ(MessageDifferencer::Equals(m, FullPoi()), c.msg_filled);
    EXPECT_EQ(hooks.calls, c.calls);
  }
}

// BeforeListPoi takes a request, a context and the query built so far. With no filter it keeps the
// given conditions. A filter with no identifiers is refused with "ids is empty". With identifiers,
// it appends an "id IN ?" condition holding their bytes as given, including a 0-byte and a 4-byte
// one.
TEST(PoiListHook, NarrowsByIdentifiersOrRefusesAnEmptyList) {
  // The given query has a single condition, and earlier spells out that same condition so expected
  // outcomes can list it.
  const orm::Query given = orm::Query{}.Where("earlier = ?", {int64_t{1}});
  const orm::Query::Condition earlier{"earlier = ?", {int64_t{1}}};
  struct Case {
    std::string name;
    manage_task_map::ListPoiReq req;
    HookOutcome want;
  };
  // no_ids has a filter but no ids field, while empty_ids has an ids field with no entries. The
  // cases expect the same refusal for both.
  manage_task_map::ListPoiReq no_filter, no_ids, empty_ids, three;
  no_ids.mutable_filter();
  empty_ids.mutable_filter()->mutable_ids();
  *three.mutable_filter()->mutable_ids() = Ids({Id(1), Id(1, 0), Id(9, 4)});
  const Case cases[] = {
      {"no filter", no_filter, {std::vector{earlier}, std::nullopt}},
      {"filter without ids", no_ids, {std::nullopt, "ids is empty"}},
      {"ids without identifiers", empty_ids, {std::nullopt, "ids is empty"}},
      {"three identifiers",
       three,
       {std::vector{earlier,
                    orm::Query::Condition{"id IN ?", {std::vector{B(Id(1)), orm::Bytes{""}, B(Id(9, 4))}}}},
        std::nullopt}},
  };
  // Each case's hook result is reduced to an outcome and compared, with the case name labelling
  // any failure.
  for (const auto& c : cases) ExpectOutcome(Outcome(BeforeListPoi(c.req, Ctx(), given)), c.want, c.name);
}

}  // namespace
