// The tree: logical operators, the one-of slots that hold their operands, and
// the operations that fill those slots.

#include "query/filter.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/logging.h>

#include <memory>

namespace teleop::query {

using namespace querykit::api;
using google::protobuf::DynamicCastToGenerated;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

namespace {

// The name of what a slot holds, as error texts print it: the holder's type,
// such as Filtering_NormalCondition, or <nil> for an empty slot.
std::string HolderName(const FieldDescriptor* f) {
  // The field name is converted to UpperCamel after the type name: "left_operator" in
  // LogicalOperator gives "LogicalOperator_LeftOperator".
  if (f == nullptr) return "<nil>";
  std::string out = f->containing_type()->name() + "_";
  bool upper = true;
  for (char c : f->name()) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

// Declared ahead because EvalSlot and EvalOperator call each other for nested operators.
FilterResult EvalOperator(const LogicalOperator& op, const Object& object, int depth);

// Evaluates what the one-of slot holds, failing when it is nothing evaluable.
FilterResult EvalSlot(const Message& holder, const std::string& oneof, const Object& object, int depth) {
  // Reflection finds which member of the one-of is set. When none is, f and held are null, and the
  // error names the slot "<nil>".
  const auto* r = holder.GetReflection();
  const FieldDescriptor* f =
      r->GetOneofFieldDescriptor(holder, holder.GetDescriptor()->FindOneofByName(oneof));
  const Message* held = f != nullptr ? &r->GetMessage(holder, f) : nullptr;
  if (const auto* op = DynamicCastToGenerated<LogicalOperator>(held))
    return EvalOperator(*op, object, depth + 1);
  if (const auto* c = DynamicCastToGenerated<StringCondition>(held)) return Filter(*c, object);
  if (const auto* c = DynamicCastToGenerated<NumberCondition>(held)) return Filter(*c, object);
  if (const auto* c = DynamicCastToGenerated<NullCondition>(held)) return Filter(*c, object);
  if (const auto* c = DynamicCastToGenerated<StringArrayCondition>(held)) return Filter(*c, object);
  if (const auto* c = DynamicCastToGenerated<NumberArrayCondition>(held)) return Filter(*c, object);
  // A set member whose type is none of the six evaluable types ends here with its holder's name.
  return {false, HolderName(f) + " type does not implement FilteringExpression"};
}

FilterResult EvalOperator(const LogicalOperator& op, const Object& object, int depth) {
  // The check runs before any slot is read, so an over-deep tree fails without evaluating the rest
  // of its operands.
  if (depth > kMaxFilterDepth) {
    return {false, "filtering nested deeper than " + std::to_string(kMaxFilterDepth) + " operators"};
  }
  const FilterResult left = EvalSlot(op, "left", object, depth);
  if (left.error) return left;
  const bool negative = op.is_negative();
  // Short circuit: a false left side under AND, or a true one under OR, decides the result. The
  // right side is then never evaluated, so its errors go unreported.
  if (op.type() == LogicalOperator::AND && !left.pass) return {negative, std::nullopt};
  if (op.type() == LogicalOperator::OR && left.pass) return {!negative, std::nullopt};
  const FilterResult right = EvalSlot(op, "right", object, depth);
  if (right.error) return right;
  // Otherwise the right side decides: AND with a true left or OR with a false left equals the
  // right side. Types other than AND and OR also reach this line.
  return {right.pass != negative, std::nullopt};
}

// The one-of member a value goes into, after the slot's prefix; nullptr for a
// value that no slot takes.
const char* Kind(const Message& value) {
  // Types are recognised by descriptor identity. The returned name is appended to the slot's
  // prefix to give the one-of member's field name.
  const auto* d = value.GetDescriptor();
  if (d == LogicalOperator::descriptor()) return "operator";
  if (d == StringCondition::descriptor()) return "string_condition";
  if (d == NumberCondition::descriptor()) return "number_condition";
  if (d == NullCondition::descriptor()) return "null_condition";
  if (d == StringArrayCondition::descriptor()) return "string_array_condition";
  if (d == NumberArrayCondition::descriptor()) return "number_array_condition";
  return nullptr;
}

// A null value clears the one-of. An unknown kind returns the error and leaves the slot untouched.
// Otherwise the field is prefix plus kind, for example "left_" plus "operator" gives
// "left_operator", and writing it replaces whatever member was set.
std::string SetSlot(Message* holder, const std::string& oneof, const std::string& prefix, const char* what,
                    const Message* value) {
  const auto* d = holder->GetDescriptor();
  const auto* r = holder->GetReflection();
  if (value == nullptr) {
    r->ClearOneof(holder, d->FindOneofByName(oneof));
    return {};
  }
  const char* kind = Kind(*value);
  if (kind == nullptr) return std::string(what) + " cannot be assigned to type " + value->GetTypeName();
  // Copied first: the value may live inside the slot it goes into.
  std::unique_ptr<Message> copy(value->New());
  copy->CopyFrom(*value);
  r->MutableMessage(holder, d->FindFieldByName(prefix + kind))->CopyFrom(*copy);
  return {};
}

}  // namespace

FilterResult Filter(const Filtering* filtering, const Object& object) {
  // With no filtering at all, the record passes without error.
  if (filtering == nullptr) return {true, std::nullopt};
  google::protobuf::LogSilencer quiet;
  // A record that also derives from Matcher takes over evaluation completely; the tree is not
  // walked at all.
  if (const auto* matcher = dynamic_cast<const Matcher*>(&object)) return matcher->Match(*filtering);
  // Starting at 0 means an operator directly under the root sits at depth 1.
  return EvalSlot(*filtering, "root", object, 0);
}

FilterResult Filter(const LogicalOperator& op, const Object& object) {
  google::protobuf::LogSilencer quiet;
  // Starts at 1, matching the depth an operator under the root would have.
  return EvalOperator(op, object, 1);
}

std::string SetRoot(Filtering* filtering, const Message* value) {
  // The root's members carry no prefix, so a string condition goes into "string_condition".
  return SetSlot(filtering, "root", "", "Filtering.Root", value);
}

std::string SetLeft(LogicalOperator* op, const Message* value) {
  return SetSlot(op, "left", "left_", "Filtering.Left", value);
}

std::string SetRight(LogicalOperator* op, const Message* value) {
  return SetSlot(op, "right", "right_", "Filtering.Right", value);
}

}  // namespace teleop::query
