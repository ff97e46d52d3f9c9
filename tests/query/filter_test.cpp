/*
 * Checks Filter, which evaluates a querykit Filtering tree or a single condition against an Object
 * and returns a FilterResult: a pass flag plus an optional error. Objects come from three sources:
 * protobuf rows parsed by TestRows and wrapped in MessageObject, PlainRecord values registered
 * field by field, and a local class that is both Object and Matcher. The helpers take the
 * condition type as an int, so undeclared enum values can be passed. Expect compares both the pass
 * flag and the ErrorText of any error against a Want.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "query/filter.h"
#include "query/test_row.h"

namespace {

using namespace querykit::api;
using namespace teleop::query;

// NaN is unordered, so every comparison with it is false; NaNNeverCompares relies on this when it
// expects pass to equal the negation flag.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Expected outcome of one Filter call; error holds the exact ErrorText, and Expect maps a missing
// error to an empty string so the two compare directly.
struct Want {
  bool pass;
  std::string error;  // empty: none
};

// Pass and error text are checked separately, so a case that fails with an unexpected error is
// reported on both lines, each naming the label.
void Expect(const FilterResult& got, const Want& want, const std::string& label) {
  EXPECT_EQ(got.pass, want.pass) << label;
  EXPECT_EQ(got.error ? ErrorText(*got.error) : "", want.error) << label;
}

// The type arrives as an int and is cast, so tests can pass values such as 7 or -1 that the enum
// does not declare. Every path element is appended.
StringCondition Str(std::vector<std::string> path, std::string value, int type, bool negative = false) {
  StringCondition c;
  for (auto& p : path) c.add_field_path(p);
  c.set_value(value);
  c.set_type(static_cast<StringCondition::Type>(type));
  c.set_is_negative(negative);
  return c;
}

// Builds a single-element path only; as with Str, an int type lets unsupported values such as 5
// reach Filter.
NumberCondition Num(std::string path, double value, int type, bool negative = false) {
  NumberCondition c;
  c.add_field_path(path);
  c.set_value(value);
  c.set_type(static_cast<NumberCondition::Type>(type));
  c.set_is_negative(negative);
  return c;
}

// A null condition carries no value or type, only the path and the negation flag.
NullCondition Null(std::string path, bool negative = false) {
  NullCondition c;
  c.add_field_path(path);
  c.set_is_negative(negative);
  return c;
}

// Fixture row with one field of each shape the tests probe: strings, a negative int, an unsigned
// value at its maximum, a float, an enum, a bool, bytes, a repeated field and a nested message.
class FilterTest : public ::testing::Test {
 protected:
  teleop::testing::TestRows rows_;
  std::unique_ptr<google::protobuf::Message> row_ = rows_.Parse(R"(
      name: "ABC" start_point: "abbc" count: -7 big: 18446744073709551615 ratio: 0.5 kind: K3
      flag: true blob: "b" tags: "t" child { name: "kid" })");
  // Members initialise in declaration order, so rows_ and row_ exist before object_ takes the raw
  // pointer; object_ must not outlive row_.
  MessageObject object_{row_.get()};
};

TEST_F(FilterTest, StringConditions) {
  struct Case {
    StringCondition c;
    Want want;
  };
  using S = StringCondition;
  // Lookup accepts the proto name or its camelCase form, but not the capitalised form, and only
  // the first path element picks the field. A MATCH pattern may match anywhere in the value. Any
  // error, such as a bad pattern or a non-string field, forces pass to false whatever the negation
  // flag. Comparisons go byte by byte, and the error names the whole path.
  const Case cases[] = {
      {Str({"name"}, "ABC", S::EQ), {true, ""}},
      {Str({"name"}, "abc", S::EQ), {false, ""}},
      {Str({"name"}, "abc", S::EQ, true), {true, ""}},
      {Str({"start_point"}, "abbc", S::EQ), {true, ""}},
      {Str({"startPoint"}, "abbc", S::EQ), {true, ""}},
      {Str({"startPoint", "ignored", "too"}, "abbc", S::EQ), {true, ""}},
      {Str({"StartPoint"}, "abbc", S::EQ), {false, "StartPoint is not a string type"}},
      {Str({"name"}, "abc", S::IEQ), {true, ""}},
      {Str({"name"}, "abd", S::IEQ), {false, ""}},
      {Str({"name"}, "abc", S::IEQ, true), {false, ""}},
      {Str({"start_point"}, "b+", S::MATCH), {true, ""}},
      {Str({"start_point"}, "^b+", S::MATCH), {false, ""}},
      {Str({"start_point"}, "^b+", S::MATCH, true), {true, ""}},
      {Str({"start_point"}, "[b", S::MATCH), {false, "missing ]: [b"}},
      {Str({"start_point"}, "[b", S::MATCH, true), {false, "missing ]: [b"}},
      {Str({"start_point"}, "abbb", S::GT), {true, ""}},
      {Str({"start_point"}, "abbc", S::GT), {false, ""}},
      {Str({"start_point"}, "abbc", S::GE), {true, ""}},
      {Str({"start_point"}, "abbd", S::LT), {true, ""}},
      {Str({"start_point"}, "abbc", S::LT), {false, ""}},
      {Str({"start_point"}, "abbc", S::LE), {true, ""}},
      {Str({"start_point"}, "abbc", S::LE, true), {false, ""}},
      {Str({"name"}, "a", S::GT), {false, ""}},  // byte order: "A" < "a"
      {Str({"name"}, "x", 7), {false, "7 is not supported for string type"}},
      {Str({"name"}, "x", -1, true), {false, "-1 is not supported for string type"}},
      {Str({"count"}, "x", S::EQ), {false, "count is not a string type"}},
      {Str({"blob"}, "b", S::EQ), {false, "blob is not a string type"}},
      {Str({"tags"}, "t", S::EQ), {false, "tags is not a string type"}},
      {Str({"child", "name"}, "kid", S::EQ), {false, "child.name is not a string type"}},
      {Str({"missing"}, "", S::EQ, true), {false, "missing is not a string type"}},
      {Str({}, "", S::EQ), {false, " is not a string type"}},
  };
  // ShortDebugString of the condition labels each case, so a failure shows its path, value, type
  // and flag.
  for (const auto& c : cases) Expect(Filter(c.c, object_), c.want, c.c.ShortDebugString());
}

// IEQ lowers each code point by its one-to-one mapping before comparing. Multi-character foldings
// such as ß to ss do not apply, and bytes that are not valid UTF-8 compare only with themselves.
TEST(Filter, CaseInsensitiveEqualityUsesSimpleLowerCase) {
  struct Case {
    std::string field, value;
    bool pass;
  };
  // The last case shows that a lone lead byte does not match the full two-byte character that
  // starts with it.
  const Case cases[] = {
      {"ÄÖÜ Straße", "äöü straße", true},
      {"ΑΒΓ", "αβγ", true},
      {"ẞ", "ß", true},    // capital sharp s lowers to ß
      {"SS", "ß", false},  // full folding would take these as equal
      {"Σ", "ς", false},   // capital sigma lowers to σ, not the final form
      {"Σ", "σ", true},
      {"İ", "i", true},       // the simple mapping drops the dot
      {"\u212A", "k", true},  // Kelvin sign
      {"abc", "abcd", false},
      {"\xff", "\xfe", false},  // stray bytes only match themselves
      {"a\xff", "A\xff", true},
      {"\xc3", "\xc3\xa4", false},
  };
  for (const auto& c : cases) {
    // The field is registered under name V and key v; lookup goes by the key, as PlainRecordFields
    // shows.
    const auto got =
        Filter(Str({"v"}, c.value, StringCondition::IEQ), PlainRecord().Field("V", "v", c.field));
    // The GT check that follows shows that ordering stays on raw bytes: é starts with byte 0xC3,
    // which is above the 0x7A of z.
    Expect(got, {c.pass, ""}, c.field + " vs " + c.value);
  }
  // Byte-wise order, not by code point of the lower-cased text.
  Expect(
      Filter(Str({"v"}, "z", StringCondition::GT), PlainRecord().Field("v", std::nullopt, std::string("é"))),
      {true, ""}, "é > z");
}

TEST_F(FilterTest, NumberConditions) {
  struct Case {
    NumberCondition c;
    Want want;
  };
  using N = NumberCondition;
  // All values compare as doubles. The unsigned maximum and its literal round to the same double,
  // so EQ passes rather than reading the field as -1, and an enum compares by its number. Strings,
  // bools, messages and missing fields give an error naming the path.
  const Case cases[] = {
      {Num("count", -7, N::EQ), {true, ""}},
      {Num("count", -7, N::EQ, true), {false, ""}},
      {Num("count", -8, N::GT), {true, ""}},
      {Num("count", -7, N::GT), {false, ""}},
      {Num("count", -7, N::GE), {true, ""}},
      {Num("count", -6, N::LT), {true, ""}},
      {Num("count", -7, N::LE), {true, ""}},
      {Num("count", -7, N::LE, true), {false, ""}},
      {Num("big", 18446744073709551615.0, N::EQ), {true, ""}},  // unsigned, not -1
      {Num("ratio", 0.5, N::EQ), {true, ""}},
      {Num("kind", 3, N::EQ), {true, ""}},  // enumerations by number
      {Num("count", 1, 5), {false, "5 is not supported for number type"}},
      {Num("count", 1, 5, true), {false, "5 is not supported for number type"}},
      {Num("name", 1, N::EQ), {false, "name is not a number type"}},
      {Num("flag", 1, N::EQ), {false, "flag is not a number type"}},
      {Num("child", 1, N::EQ), {false, "child is not a number type"}},
      {Num("nope", 1, N::EQ), {false, "nope is not a number type"}},
  };
  for (const auto& c : cases) Expect(Filter(c.c, object_), c.want, c.c.ShortDebugString());
}

// Walks every comparison from EQ to LE, with and without negation; this assumes those enum values
// are contiguous. A NaN operand makes each comparison false, so pass must equal negative.
TEST_F(FilterTest, NaNNeverCompares) {
  for (int type = NumberCondition::EQ; type <= NumberCondition::LE; ++type) {
    for (bool negative : {false, true}) {
      Expect(Filter(Num("ratio", kNaN, type, negative), object_), {negative, ""}, std::to_string(type));
    }
  }
  // A NaN field too.
  PlainRecord nan;
  // A PlainRecord field with no key is found by its name, here n.
  nan.Field("n", std::nullopt, kNaN);
  // NaN equals nothing, itself included. The negated LE on the next line passes because NaN <= 0
  // is false.
  Expect(Filter(Num("n", kNaN, NumberCondition::EQ), nan), {false, ""}, "NaN field");
  Expect(Filter(Num("n", 0, NumberCondition::LE, true), nan), {true, ""}, "NaN field negated");
  // Array membership uses the same comparison, so a NaN field is not found even in a list holding
  // NaN.
  NumberArrayCondition in;
  in.add_field_path("n");
  in.add_values(kNaN);
  Expect(Filter(in, nan), {false, ""}, "NaN in [NaN]");
}

TEST_F(FilterTest, NullConditions) {
  // bare leaves child and opt_name unset, while with_opt sets opt_name to the empty string, so
  // presence can be told apart from emptiness.
  auto bare = rows_.Parse(R"(name: "x")");
  auto with_opt = rows_.Parse(R"(opt_name: "")");
  const MessageObject bare_obj(bare.get()), opt_obj(with_opt.get());
  struct Case {
    const Object* object;
    NullCondition c;
    Want want;
  };
  // Only message fields and optional scalars are nullable. A plain scalar, a repeated field or a
  // missing field gives an error, even when negated.
  const Case cases[] = {
      {&bare_obj, Null("child"), {true, ""}},
      {&bare_obj, Null("child", true), {false, ""}},
      {&object_, Null("child"), {false, ""}},
      {&object_, Null("child", true), {true, ""}},
      {&bare_obj, Null("optName"), {true, ""}},
      {&opt_obj, Null("opt_name"), {false, ""}},  // present though empty
      {&object_, Null("name"), {false, "name is not a nullable type"}},
      {&object_, Null("tags", true), {false, "tags is not a nullable type"}},
      {&object_, Null("nope"), {false, "nope is not a nullable type"}},
  };
  for (const auto& c : cases) Expect(Filter(c.c, *c.object), c.want, c.c.ShortDebugString());
  // Optional scalars are read through: a set one compares by value.
  Expect(Filter(Str({"opt_name"}, "", StringCondition::EQ), opt_obj), {true, ""}, "set optional");
  // An unset optional is not read through to a default, so a string condition on it errors instead
  // of comparing with the empty string.
  Expect(Filter(Str({"opt_name"}, "", StringCondition::EQ), bare_obj),
         {false, "opt_name is not a string type"}, "unset optional");
}

TEST_F(FilterTest, ArrayConditions) {
  StringArrayCondition s;
  s.add_field_path("name");
  // With no values, the IN test matches nothing, so the plain form fails and the negated form
  // passes.
  Expect(Filter(s, object_), {false, ""}, "empty values");
  s.set_is_negative(true);
  Expect(Filter(s, object_), {true, ""}, "empty values negated");
  s.set_is_negative(false);
  s.add_values("x");
  s.add_values("ABC");
  Expect(Filter(s, object_), {true, ""}, "in");
  // Type 1 is rejected, and the error names the type []string.
  s.set_type(static_cast<StringArrayCondition::Type>(1));
  Expect(Filter(s, object_), {false, "1 is not supported for []string type"}, "type 1");
  s.set_type(StringArrayCondition::IN);
  // set_field_path replaces the only path element, pointing the same condition at the int field.
  s.set_field_path(0, "count");
  Expect(Filter(s, object_), {false, "count is not a string type"}, "on a number");

  NumberArrayCondition n;
  n.add_field_path("count");
  n.add_values(1);
  // count is -7, so it is not in [1], and it is in the list once -7 is added.
  Expect(Filter(n, object_), {false, ""}, "not in");
  n.add_values(-7);
  Expect(Filter(n, object_), {true, ""}, "in");
  n.set_is_negative(true);
  Expect(Filter(n, object_), {false, ""}, "in negated");
  n.set_type(static_cast<NumberArrayCondition::Type>(1));
  // The number array error reads number type, not []number type.
  Expect(Filter(n, object_), {false, "1 is not supported for number type"}, "type 1");
  n.set_field_path(0, "name");
  Expect(Filter(n, object_), {false, "name is not a number type"}, "on text");
}

// PlainRecord reads C++ values through their registered name and a tag like a Go struct tag. The
// part of the tag before the first comma is the lookup key and hides the name, and with no tag the
// name is the key. Pointers and optionals are read through.
TEST(Filter, PlainRecordFields) {
  struct Plain {
    uint8_t level = 200;
    int64_t* none = nullptr;
    std::unique_ptr<std::string> label = std::make_unique<std::string>("L");
    std::optional<double> score = 2.5;
    bool on = true;
    std::string hidden = "h";
    std::string bare = "b";
  } p;
  PlainRecord rec;
  // Field returns the record, so registrations chain. Hidden's tag has an empty key part, so it is
  // found by the empty key.
  rec.Field("Level", "level,omitempty", p.level)
      .Field("None", "none", p.none)
      .Field("Label", "label", p.label)
      .Field("Score", "score", p.score)
      .Field("On", "on", p.on)
      .Field("Hidden", ",omitempty", p.hidden)
      .Field("Bare", std::nullopt, p.bare);
  struct Case {
    FilterResult got;
    Want want;
    const char* label;
  };
  // Each Filter call runs while the array is built. A null pointer counts as null and gives no
  // number. A set pointer and an optional are read through, and a bool is not a number.
  const Case cases[] = {
      {Filter(Num("level", 199.5, NumberCondition::GE), rec), {true, ""}, "uint8 200 >= 199.5"},
      {Filter(Num("Level", 1, NumberCondition::GE), rec), {false, "Level is not a number type"}, "by name"},
      {Filter(Null("none"), rec), {true, ""}, "null pointer"},
      {Filter(Num("none", 0, NumberCondition::EQ), rec),
       {false, "none is not a number type"},
       "through null"},
      {Filter(Null("label"), rec), {false, ""}, "set pointer"},
      {Filter(Str({"label"}, "L", StringCondition::EQ), rec), {true, ""}, "through pointer"},
      {Filter(Num("score", 2.5, NumberCondition::EQ), rec), {true, ""}, "through optional"},
      {Filter(Num("on", 1, NumberCondition::EQ), rec), {false, "on is not a number type"}, "bool"},
      {Filter(Null("level"), rec), {false, "level is not a nullable type"}, "not a pointer"},
      {Filter(Str({""}, "h", StringCondition::EQ), rec), {true, ""}, "empty key"},
      {Filter(Str({"Bare"}, "b", StringCondition::EQ), rec), {true, ""}, "untagged"},
  };
  for (const auto& c : cases) Expect(c.got, c.want, c.label);
}

// A LogicalOperator evaluates left first and reads right only when left does not decide: AND stops
// on a failing left, and OR stops on a passing left. Negation flips the result, but an error from
// either side forces pass to false and wins over negation. With an undeclared type, the right side
// alone gives the result, though a left error still stops it.
TEST_F(FilterTest, LogicalOperators) {
  const auto pass = Str({"name"}, "ABC", StringCondition::EQ);
  const auto fail = Str({"name"}, "x", StringCondition::EQ);
  // broken errors because count is a number field.
  const auto broken = Str({"count"}, "x", StringCondition::EQ);
  struct Case {
    const char* label;
    int type;
    const StringCondition* left;  // nullptr: empty slot
    const StringCondition* right;
    bool negative;
    Want want;
  };
  // An empty slot is an error only when it is read; compare the last two cases with the
  // short-circuit cases at the top.
  const Case cases[] = {
      {"and, left fails, right never read", LogicalOperator::AND, &fail, nullptr, false, {false, ""}},
      {"and, left fails, negated", LogicalOperator::AND, &fail, nullptr, true, {true, ""}},
      {"or, left passes, right never read", LogicalOperator::OR, &pass, nullptr, false, {true, ""}},
      {"or, left passes, negated", LogicalOperator::OR, &pass, nullptr, true, {false, ""}},
      {"and, both pass", LogicalOperator::AND, &pass, &pass, false, {true, ""}},
      {"and, right fails", LogicalOperator::AND, &pass, &fail, false, {false, ""}},
      {"and, right fails, negated", LogicalOperator::AND, &pass, &fail, true, {true, ""}},
      {"or, both fail", LogicalOperator::OR, &fail, &fail, false, {false, ""}},
      {"or, right passes", LogicalOperator::OR, &fail, &pass, false, {true, ""}},
      {"undeclared type: right decides", 5, &pass, &fail, false, {false, ""}},
      {"undeclared type, left error", 5, &broken, &pass, false, {false, "count is not a string type"}},
      {"left error", LogicalOperator::OR, &broken, &pass, false, {false, "count is not a string type"}},
      {"right error", LogicalOperator::AND, &pass, &broken, true, {false, "count is not a string type"}},
      {"empty left",
       LogicalOperator::OR,
       nullptr,
       &pass,
       false,
       {false, "<nil> type does not implement FilteringExpression"}},
      {"empty right when needed",
       LogicalOperator::AND,
       &pass,
       nullptr,
       false,
       {false, "<nil> type does not implement FilteringExpression"}},
  };
  for (const auto& c : cases) {
    LogicalOperator op;
    // The int type is cast so that the undeclared value 5 can be set.
    op.set_type(static_cast<LogicalOperator::Type>(c.type));
    op.set_is_negative(c.negative);
    // Only the filled slots are set; an unread unset slot is harmless, while a read one is
    // reported as <nil>.
    if (c.left != nullptr) *op.mutable_left_string_condition() = *c.left;
    if (c.right != nullptr) *op.mutable_right_string_condition() = *c.right;
    Expect(Filter(op, object_), c.want, c.label);
    // The same operator wrapped as a Filtering root must give the same result.
    Filtering f;
    *f.mutable_operator_() = op;
    Expect(Filter(&f, object_), c.want, std::string("as root: ") + c.label);
  }

  // Nested, of every evaluable kind: (name = ABC and count < 0) and not (child is null or ratio in [1]).
  Filtering f;
  // root and left keep the default type, which acts as AND here: the false result once ratio is in
  // the list shows the root does not pass on a passing left alone.
  auto* root = f.mutable_operator_();
  auto* left = root->mutable_left_operator();
  *left->mutable_left_string_condition() = pass;
  *left->mutable_right_number_condition() = Num("count", 0, NumberCondition::LT);
  auto* right = root->mutable_right_operator();
  right->set_type(LogicalOperator::OR);
  // right is a negated OR. child is present in the fixture, so its null condition fails, and the
  // outcome hinges on whether 0.5 is in the ratio list.
  right->set_is_negative(true);
  *right->mutable_left_null_condition() = Null("child");
  right->mutable_right_number_array_condition()->add_field_path("ratio");
  right->mutable_right_number_array_condition()->add_values(1);
  // 0.5 is not in [1], so the OR fails, its negation passes, and with both of left's conditions
  // passing the whole tree passes.
  Expect(Filter(&f, object_), {true, ""}, "nested");
  right->mutable_right_number_array_condition()->add_values(0.5);
  // Adding 0.5 makes the OR pass, which makes its negation fail, and the root fails with it.
  Expect(Filter(&f, object_), {false, ""}, "nested, ratio in list");
  // This replaces the null condition in the same oneof. The new condition has no values and fails,
  // but the right side still passes, so the result stays false.
  right->mutable_left_string_array_condition()->add_field_path("name");
  Expect(Filter(&f, object_), {false, ""}, "nested, string array left");
}

// A missing Filtering passes with no error. An empty one, or one holding a normal condition,
// cannot be evaluated, and the error names the oneof case that was set.
TEST_F(FilterTest, RootSlots) {
  Expect(Filter(nullptr, object_), {true, ""}, "missing filtering");
  Filtering f;
  Expect(Filter(&f, object_), {false, "<nil> type does not implement FilteringExpression"}, "empty root");
  f.mutable_normal_condition()->add_field_path("name");
  Expect(Filter(&f, object_),
         {false, "Filtering_NormalCondition type does not implement FilteringExpression"},
         "normal condition");
  // Setting the array case replaces the normal condition in the root oneof, so the error moves to
  // the new case.
  f.mutable_normal_array_condition();
  Expect(Filter(&f, object_),
         {false, "Filtering_NormalArrayCondition type does not implement FilteringExpression"},
         "normal array");

  LogicalOperator op;
  // Inside an operator, the normal slots fail the same way on the left as on the right.
  op.mutable_left_normal_condition();
  Expect(Filter(op, object_),
         {false, "LogicalOperator_LeftNormalCondition type does not implement FilteringExpression"},
         "left normal condition");
  *op.mutable_left_null_condition() = Null("child");
  // The null condition on child fails because the fixture has a child, so OR goes on to read the
  // right slot and meets its normal array condition.
  op.set_type(LogicalOperator::OR);
  op.mutable_right_normal_array_condition();
  Expect(Filter(op, object_),
         {false, "LogicalOperator_RightNormalArrayCondition type does not implement FilteringExpression"},
         "right normal array condition");

  *f.mutable_string_condition() = Str({"name"}, "ABC", StringCondition::EQ);
  Expect(Filter(&f, object_), {true, ""}, "string root");
}

// An Object that finds no fields and also acts as a Matcher: it passes exactly when the filtering
// root is a null condition, whatever its path.
class Always : public Object, public Matcher {
 public:
  std::optional<FieldView> Find(std::string_view) const override { return std::nullopt; }
  FilterResult Match(const Filtering& f) const override { return {f.has_null_condition(), std::nullopt}; }
};

TEST(Filter, MatcherAnswersForItself) {
  const Always always;
  Filtering f;
  // Filter hands a present Filtering to the matcher instead of evaluating it, so an empty root
  // gives no error here, only the matcher's false.
  Expect(Filter(&f, always), {false, ""}, "empty root asked too");
  f.mutable_null_condition();
  Expect(Filter(&f, always), {true, ""}, "matcher decides");
  // A missing Filtering passes without asking the matcher.
  Expect(Filter(nullptr, always), {true, ""}, "missing filtering");
}

// SetRoot, SetLeft and SetRight take any message and put it into the slot of the matching oneof
// case, returning an empty string. When the type has no slot there, they return an error text and
// leave the slot as it was. A null message clears the slot.
TEST(Filter, SetSlots) {
  const auto cond = Str({"name"}, "x", StringCondition::EQ);
  const auto num = Num("n", 1, NumberCondition::EQ);
  const auto nul = Null("n");
  StringArrayCondition sa;
  sa.add_values("v");
  NumberArrayCondition na;
  na.add_values(1);
  LogicalOperator op;
  op.set_is_negative(true);

  Filtering f;
  struct Case {
    const google::protobuf::Message* value;
    Filtering::RootCase root;
    LogicalOperator::LeftCase left;
    LogicalOperator::RightCase right;
  };
  const Case cases[] = {
      {&op, Filtering::kOperator, LogicalOperator::kLeftOperator, LogicalOperator::kRightOperator},
      {&cond, Filtering::kStringCondition, LogicalOperator::kLeftStringCondition,
       LogicalOperator::kRightStringCondition},
      {&num, Filtering::kNumberCondition, LogicalOperator::kLeftNumberCondition,
       LogicalOperator::kRightNumberCondition},
      {&nul, Filtering::kNullCondition, LogicalOperator::kLeftNullCondition,
       LogicalOperator::kRightNullCondition},
      {&sa, Filtering::kStringArrayCondition, LogicalOperator::kLeftStringArrayCondition,
       LogicalOperator::kRightStringArrayCondition},
      {&na, Filtering::kNumberArrayCondition, LogicalOperator::kLeftNumberArrayCondition,
       LogicalOperator::kRightNumberArrayCondition},
      {nullptr, Filtering::ROOT_NOT_SET, LogicalOperator::LEFT_NOT_SET, LogicalOperator::RIGHT_NOT_SET},
  };
  // One target is reused for every case; each Set call replaces the case that the previous
  // iteration set.
  LogicalOperator target;
  for (const auto& c : cases) {
    const std::string label = c.value ? c.value->GetTypeName() : "nothing";
    EXPECT_EQ(SetRoot(&f, c.value), "") << label;
    EXPECT_EQ(f.root_case(), c.root) << label;
    EXPECT_EQ(SetLeft(&target, c.value), "") << label;
    EXPECT_EQ(target.left_case(), c.left) << label;
    EXPECT_EQ(SetRight(&target, c.value), "") << label;
    EXPECT_EQ(target.right_case(), c.right) << label;
  }
  // Restores a string root after the nullptr case cleared it, so the failed assignments below can
  // be shown to leave it in place.
  EXPECT_EQ(SetRoot(&f, &cond), "");
  EXPECT_EQ(f.string_condition().value(), "x");

  NormalCondition normal;
  NormalArrayCondition normal_array;
  EXPECT_EQ(SetRoot(&f, &normal), "Filtering.Root cannot be assigned to type querykit.api.NormalCondition");
  // A Filtering has no slot for itself, so this is rejected with its full type name.
  EXPECT_EQ(SetRoot(&f, &f), "Filtering.Root cannot be assigned to type querykit.api.Filtering");
  EXPECT_EQ(f.string_condition().value(), "x");  // the old root stays
  EXPECT_EQ(SetLeft(&target, &normal_array),
            "Filtering.Left cannot be assigned to type querykit.api.NormalArrayCondition");
  EXPECT_EQ(SetRight(&target, &normal),
            "Filtering.Right cannot be assigned to type querykit.api.NormalCondition");

  // An operator put into its own slot is a copy, not a loop.
  LogicalOperator self;
  *self.mutable_left_string_condition() = cond;
  // An operator assigned into its own slot is copied as it was before the write, so the copy holds
  // the left condition and has no right operator.
  EXPECT_EQ(SetRight(&self, &self), "");
  EXPECT_EQ(self.right_operator().left_string_condition().value(), "x");
  EXPECT_FALSE(self.right_operator().has_right_operator());
  // A source taken from self's right slot is likewise copied before the left slot is written.
  EXPECT_EQ(SetLeft(&self, &self.right_operator()), "");
  EXPECT_EQ(self.left_operator().left_string_condition().value(), "x");
}

}  // namespace
