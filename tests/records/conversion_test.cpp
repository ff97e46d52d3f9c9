// The conversion rules every record shares, checked on every record through
// reflection: field-number order, what absent fields come back as, and where
// a failure stops.

#include <gtest/gtest.h>

#include "ormgen/names.h"
#include "records/fill.h"
#include "records/helpers.h"
#include "records/records.h"

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using namespace teleop::testing;
using teleop::records::ToORM;
using teleop::records::ToPB;
namespace orm = teleop::orm;

// Each test below runs once for every record message type in RecordMessages.
template <class Msg>
class RecordConversion : public ::testing::Test {};
TYPED_TEST_SUITE(RecordConversion, RecordMessages);

// The record's stored fields in field-number order.
std::vector<const FieldDescriptor*> StoredFields(const google::protobuf::Descriptor* d) {
  // Repeated fields are skipped. The sort puts fields in number order, since declaration order in
  // the descriptor may differ.
  std::vector<const FieldDescriptor*> out;
  for (int i = 0; i < d->field_count(); ++i) {
    if (!d->field(i)->is_repeated()) out.push_back(d->field(i));
  }
  std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->number() < b->number(); });
  return out;
}

std::string TypeOf(const FieldDescriptor* f) {
  // Gives the full type name only for message fields. Scalar fields get "", which matches none of
  // the names checked below.
  return f->type() == FieldDescriptor::TYPE_MESSAGE ? f->message_type()->full_name() : "";
}

// Clears every field numbered above `number`.
void ClearAfter(Message* m, int number) {
  // Only non-repeated fields are cleared, as StoredFields lists no others.
  for (const auto* f : StoredFields(m->GetDescriptor())) {
    if (f->number() > number) m->GetReflection()->ClearField(m, f);
  }
}

TYPED_TEST(RecordConversion, EveryFieldSurvivesARoundTrip) {
  const auto m = Filled<TypeParam>(3);
  auto [row, err] = ToORM(m, Ctx());
  ASSERT_EQ(err, std::nullopt);
  auto [back, err2] = ToPB(row, Ctx());
  ASSERT_EQ(err2, std::nullopt);
  // Same compares the converted-back record with the original; both are printed on failure.
  EXPECT_TRUE(Same(back, m)) << back.DebugString() << "\nwant\n" << m.DebugString();
}

TYPED_TEST(RecordConversion, AbsentIdentifiersAndMessagesComeBackPresentTimesStayAbsent) {
  auto [row, err] = ToORM(TypeParam{}, Ctx());
  ASSERT_EQ(err, std::nullopt);
  auto [back, err2] = ToPB(row, Ctx());
  ASSERT_EQ(err2, std::nullopt);
  const auto* r = back.GetReflection();
  for (const auto* f : StoredFields(back.GetDescriptor())) {
    if (f->type() != FieldDescriptor::TYPE_MESSAGE) continue;
    SCOPED_TRACE(f->name());
    const std::string type = TypeOf(f);
    if (type == "google.protobuf.Timestamp" || type == "google.protobuf.Duration") {
      EXPECT_FALSE(r->HasField(back, f));
    } else if (type == "utils.UUID") {
      ASSERT_TRUE(r->HasField(back, f));
      EXPECT_EQ(static_cast<const utils::UUID&>(r->GetMessage(back, f)).uuid(), std::string(16, '\0'));
    } else {
      ASSERT_TRUE(r->HasField(back, f));
      EXPECT_EQ(r->GetMessage(back, f).ByteSizeLong(), 0u);
    }
  }
}

TYPED_TEST(RecordConversion, AbsentMessagesAreStoredAsNull) {
  const auto row = ToORM(TypeParam{}, Ctx()).value;
  const auto values = row.Values();
  const auto& columns = decltype(row)::Schema().columns;
  ASSERT_EQ(values.size(), columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    // monostate stands for SQL NULL. In an empty record's row, exactly the message, time and
    // duration columns must be NULL.
    const bool null = std::holds_alternative<std::monostate>(values[i]);
    const bool nullable = columns[i].kind == orm::Kind::kMessage || columns[i].kind == orm::Kind::kTime ||
                          columns[i].kind == orm::Kind::kDuration;
    EXPECT_EQ(null, nullable) << columns[i].name;
  }
}

TYPED_TEST(RecordConversion, AWrongLengthIdentifierStopsToORMAtItsField) {
  const auto full = Filled<TypeParam>(5);
  for (const auto* f : StoredFields(TypeParam::descriptor())) {
    if (TypeOf(f) != "utils.UUID") continue;
    // Each length is one of 0, 15 or 17, all off by at least one from the 16 a UUID needs.
    for (int length : {0, 15, 17}) {
      SCOPED_TRACE(f->name() + " of " + std::to_string(length) + " bytes");
      auto bad = full;
      auto* id = static_cast<utils::UUID*>(bad.GetReflection()->MutableMessage(&bad, f));
      *id = Id(1, length);
      auto [row, err] = ToORM(bad, Ctx());
      EXPECT_EQ(err, "invalid UUID (got " + std::to_string(length) + " bytes)");
      // Filled up to the field before; the bad one and every later one unset.
      auto earlier = full;
      earlier.GetReflection()->ClearField(&earlier, f);
      ClearAfter(&earlier, f->number());
      // Conversion stops at the bad field. The row should therefore equal one built from the full
      // record with that field and every later-numbered field cleared.
      EXPECT_TRUE(row == ToORM(earlier, Ctx()).value);
    }
  }
}

// UUID, time and duration fields are skipped. Each remaining message column is overwritten with
// bytes that ToPB is expected to reject.
TYPED_TEST(RecordConversion, AnUndecodableColumnStopsToPBAtItsField) {
  using Row = RowOf<TypeParam>;
  const auto full = Filled<TypeParam>(5);
  const Row good = ToORM(full, Ctx()).value;
  const auto& columns = Row::Schema().columns;
  for (const auto* f : StoredFields(TypeParam::descriptor())) {
    if (f->type() != FieldDescriptor::TYPE_MESSAGE) continue;
    const std::string type = TypeOf(f);
    if (type == "utils.UUID" || type == "google.protobuf.Timestamp" || type == "google.protobuf.Duration")
      continue;
    SCOPED_TRACE(f->name());
    auto values = good.Values();
    bool found = false;
    for (size_t i = 0; i < columns.size(); ++i) {
      // The column is found by mapping the record field's name through RowFieldName.
      if (columns[i].field != teleop::ormgen::RowFieldName(f->name())) continue;
      EXPECT_EQ(columns[i].kind, orm::Kind::kMessage);
      values[i] = orm::Bytes{"\xff\xff\xff"};
      found = true;
    }
    ASSERT_TRUE(found);
    Row bad;
    // Scan accepts the raw bytes, so the failure only appears in ToPB.
    ASSERT_EQ(bad.Scan(values), std::nullopt);
    auto [m, err] = ToPB(bad, Ctx());
    ASSERT_TRUE(err);
    EXPECT_NE(err->find(f->name()), std::string::npos) << *err;
    // The failing field is left present in the result, so it is cleared on both sides before
    // comparing. Earlier fields must match the full record, and later ones must be unset.
    EXPECT_TRUE(m.GetReflection()->HasField(m, f));
    auto want = full;
    ClearAfter(&want, f->number());
    m.GetReflection()->ClearField(&m, f);
    want.GetReflection()->ClearField(&want, f);
    EXPECT_TRUE(Same(m, want)) << m.DebugString();
  }
}

TYPED_TEST(RecordConversion, ValuesScanBackIntoTheSameRow) {
  using Row = RowOf<TypeParam>;
  const Row row = ToORM(Filled<TypeParam>(9), Ctx()).value;
  Row back;
  ASSERT_EQ(back.Scan(row.Values()), std::nullopt);
  EXPECT_TRUE(back == row);
  // Scanning an empty value list returns an error.
  EXPECT_TRUE(back.Scan({}));
}

TEST(RecordConversion, UndeclaredEnumerationNumbersAreStoredAsTheyAre) {
  manage_task_map::Seg seg;
  // Undeclared enum numbers, here 7 and 9, are stored as plain integers and come back unchanged.
  seg.set_haiclevel(static_cast<task_center::HAICLevelType>(7));
  auto seg_row = ToORM(seg, Ctx()).value;
  EXPECT_EQ(seg_row.HAICLevel, 7);
  EXPECT_EQ(ToPB(seg_row, Ctx()).value.haiclevel(), 7);

  manage_task_map::EditLayouts layout;
  layout.set_type(static_cast<manage_task_map::EditLayoutType>(9));
  auto layout_row = ToORM(layout, Ctx()).value;
  EXPECT_EQ(layout_row.Type, 9);
  EXPECT_EQ(ToPB(layout_row, Ctx()).value.type(), 9);
}

TEST(RecordConversion, SegmentationSetsAreStoredAsOneEncodedList) {
  manage_task_map::ZoneData zone;
  for (int i = 0; i < 2; ++i) {
    auto* set = zone.mutable_segsets()->add_segsets();
    set->set_name("set " + std::to_string(i));
    *set->mutable_segids() = Ids({Id(i), Id(i + 10)});
  }
  auto row = ToORM(zone, Ctx()).value;
  // The whole segsets message is stored as its serialized bytes in a single column. An unset
  // PoiIds stays an empty string.
  EXPECT_EQ(row.SegSets, zone.segsets().SerializeAsString());
  EXPECT_EQ(row.PoiIds, "");
  const auto back = ToPB(row, Ctx()).value;
  ASSERT_EQ(back.segsets().segsets_size(), 2);
  EXPECT_EQ(back.segsets().segsets(1).name(), "set 1");
  EXPECT_TRUE(Same(back.segsets(), zone.segsets()));
}

}  // namespace
