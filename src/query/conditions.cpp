// The five evaluable conditions. Each reads the field named by the first
// element of its path and fails with a typed error when the field's kind or the
// operator does not fit.

#include <google/protobuf/stubs/logging.h>
#include <re2/re2.h>
#include <unicode/uchar.h>

#include <algorithm>

#include "query/filter.h"
#include "registry/enum_text.h"
#include "util/utf8.h"

namespace teleop::query {

using namespace querykit::api;
using google::protobuf::RepeatedPtrField;

// Elements are joined with ".": {"a","b"} and "string" give "a.b is not a string type".
std::string TypeMismatchError::Error() const {
  std::string path;
  for (size_t i = 0; i < FieldPath.size(); ++i) path += (i == 0 ? "" : ".") + FieldPath[i];
  return path + " is not a " + ReqType + " type";
}

std::string UnsupportedOperatorError::Error() const { return Op + " is not supported for " + Type + " type"; }

std::string ErrorText(const FilterError& error) {
  if (const auto* text = std::get_if<std::string>(&error)) return *text;
  if (const auto* e = std::get_if<TypeMismatchError>(&error)) return e->Error();
  return std::get<UnsupportedOperatorError>(error).Error();
}

namespace {

// A failure always reports pass as false, whatever the condition's negation.
FilterResult Fail(FilterError e) { return {false, std::move(e)}; }
// Negation flips the outcome by exclusive or: pass true with negative true gives false.
FilterResult Result(bool pass, bool negative) { return {pass != negative, std::nullopt}; }

TypeMismatchError Mismatch(const char* req, const RepeatedPtrField<std::string>& path) {
  return {req, {path.begin(), path.end()}};
}

// Only the first path element is looked up; the rest are ignored. An empty path finds nothing, and
// callers report that as a type mismatch.
std::optional<FieldView> FindField(const Object& object, const RepeatedPtrField<std::string>& path) {
  if (path.empty()) return std::nullopt;
  return object.Find(path[0]);
}

// Null when the field is missing, null, or holds a number or nothing. All of these end in the same
// mismatch error.
const std::string* TextOf(const std::optional<FieldView>& field) {
  return field ? std::get_if<std::string>(&field->value) : nullptr;
}

const double* NumberOf(const std::optional<FieldView>& field) {
  const Number* n = field ? std::get_if<Number>(&field->value) : nullptr;
  return n ? &n->value : nullptr;
}

// Equal after the simple lower-case mapping of each code point (not full case
// folding: ß, final sigma and dotted capital I keep their own forms). Bytes
// that are not well-formed UTF-8 match only themselves.
bool LowerEqual(std::string_view a, std::string_view b) {
  // Each step decodes one code point from each side, compares them, then advances each side by its
  // own width.
  while (!a.empty() && !b.empty()) {
    const auto x = util::DecodeUtf8(a);
    const auto y = util::DecodeUtf8(b);
    constexpr char32_t kBad = static_cast<char32_t>(-1);
    if (x.cp == kBad || y.cp == kBad) {
      // An undecodable code point matches only another undecodable one that starts with the same
      // byte.
      if (x.cp != y.cp || a[0] != b[0]) return false;
    } else if (u_tolower(static_cast<UChar32>(x.cp)) != u_tolower(static_cast<UChar32>(y.cp))) {
      return false;
    }
    a.remove_prefix(x.width);
    b.remove_prefix(y.width);
  }
  // Both sides must run out together, so "ab" does not equal "abc".
  return a.empty() && b.empty();
}

}  // namespace

FilterResult Filter(const StringCondition& c, const Object& object) {
  // The silencer keeps protobuf logging quiet for the whole evaluation.
  google::protobuf::LogSilencer quiet;
  const auto field = FindField(object, c.field_path());
  const std::string* text = TextOf(field);
  if (text == nullptr) return Fail(Mismatch("string", c.field_path()));
  const std::string& value = c.value();
  bool pass = false;
  switch (c.type()) {
    case StringCondition::EQ:
      pass = *text == value;
      break;
    case StringCondition::MATCH: {
      // The pattern comes from the request: RE2 matches in linear time and
      // refuses patterns past its memory budget.
      RE2::Options options;
      // A rejected pattern is not logged; its error text becomes this condition's error instead.
      options.set_log_errors(false);
      const RE2 re(value, options);
      if (!re.ok()) return Fail(re.error());
      // A partial match succeeds anywhere in the text: "b" matches "abc" unless the pattern is
      // anchored.
      pass = RE2::PartialMatch(*text, re);
      break;
    }
    // These comparisons are byte-wise and lexicographic, so "B" < "a" and "10" < "9".
    case StringCondition::GT:
      pass = *text > value;
      break;
    case StringCondition::GE:
      pass = *text >= value;
      break;
    case StringCondition::LT:
      pass = *text < value;
      break;
    case StringCondition::LE:
      pass = *text <= value;
      break;
    case StringCondition::IEQ:
      pass = LowerEqual(*text, value);
      break;
    // Operators not handled above fail instead of evaluating to false.
    default:
      return Fail(UnsupportedOperatorError{"string", EnumText(c.type())});
  }
  // Negation applies only to a completed comparison; errors are returned as they are.
  return Result(pass, c.is_negative());
}

FilterResult Filter(const NumberCondition& c, const Object& object) {
  google::protobuf::LogSilencer quiet;
  const auto field = FindField(object, c.field_path());
  const double* n = NumberOf(field);
  if (n == nullptr) return Fail(Mismatch("number", c.field_path()));
  const double v = c.value();
  bool pass = false;
  switch (c.type()) {
    case NumberCondition::EQ:
      // A NaN on either side makes every comparison false, so a negated condition then passes.
      pass = *n == v;
      break;
    case NumberCondition::GT:
      pass = *n > v;
      break;
    case NumberCondition::GE:
      pass = *n >= v;
      break;
    case NumberCondition::LT:
      pass = *n < v;
      break;
    case NumberCondition::LE:
      pass = *n <= v;
      break;
    default:
      return Fail(UnsupportedOperatorError{"number", EnumText(c.type())});
  }
  return Result(pass, c.is_negative());
}

FilterResult Filter(const NullCondition& c, const Object& object) {
  google::protobuf::LogSilencer quiet;
  const auto field = FindField(object, c.field_path());
  // A field that is not nullable fails even when it is present. Only a nullable field can pass,
  // and it passes when it is null.
  if (!field || !field->pointer) return Fail(Mismatch("nullable", c.field_path()));
  return Result(field->null, c.is_negative());
}

FilterResult Filter(const StringArrayCondition& c, const Object& object) {
  google::protobuf::LogSilencer quiet;
  const auto field = FindField(object, c.field_path());
  const std::string* text = TextOf(field);
  if (text == nullptr) return Fail(Mismatch("string", c.field_path()));
  // The field's kind is checked before the operator, so a non-text field reports a mismatch
  // whatever the operator.
  if (c.type() != StringArrayCondition::IN) {
    return Fail(UnsupportedOperatorError{"[]string", EnumText(c.type())});
  }
  // Membership uses exact byte equality. An empty values list never passes unless the condition is
  // negated.
  const bool pass = std::find(c.values().begin(), c.values().end(), *text) != c.values().end();
  return Result(pass, c.is_negative());
}

FilterResult Filter(const NumberArrayCondition& c, const Object& object) {
  google::protobuf::LogSilencer quiet;
  const auto field = FindField(object, c.field_path());
  const double* n = NumberOf(field);
  if (n == nullptr) return Fail(Mismatch("number", c.field_path()));
  if (c.type() != NumberArrayCondition::IN)
    return Fail(UnsupportedOperatorError{"number", EnumText(c.type())});
  // Membership uses exact double equality, so 0.1+0.2 is not found among {0.3}.
  const bool pass = std::find(c.values().begin(), c.values().end(), *n) != c.values().end();
  return Result(pass, c.is_negative());
}

}  // namespace teleop::query
