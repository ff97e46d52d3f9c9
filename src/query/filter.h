#pragma once

// Evaluation of a filtering tree against one record in memory, and the
// operations that fill the tree's one-of slots.

#include <google/protobuf/message.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "query/collection_operators.pb.h"
#include "query/record.h"

namespace teleop::query {

// "<path> is not a <ReqType> type"; ReqType is "string", "number" or "nullable".
struct TypeMismatchError {
  std::string ReqType;
  std::vector<std::string> FieldPath;
  std::string Error() const;
};

// "<Op> is not supported for <Type> type"; Type is "string", "number" or
// "[]string", Op the operator's name or number.
struct UnsupportedOperatorError {
  std::string Type;
  std::string Op;
  std::string Error() const;
};

// Typed failures keep their fields; the rest are their text.
using FilterError = std::variant<std::string, TypeMismatchError, UnsupportedOperatorError>;
std::string ErrorText(const FilterError& error);

struct FilterResult {
  bool pass = false;
  std::optional<FilterError> error;  // set: pass is false
};

// A record that evaluates filters itself.
class Matcher {
 public:
  virtual ~Matcher() = default;
  virtual FilterResult Match(const querykit::api::Filtering& filtering) const = 0;
};

// Trees nested deeper than this many operators fail instead of being walked:
// the wire cannot carry them, and walking one would exhaust the stack.
inline constexpr int kMaxFilterDepth = 1000;

// A missing filtering (nullptr) passes every record; a record that is also a
// Matcher answers for itself.
FilterResult Filter(const querykit::api::Filtering* filtering, const Object& object);
FilterResult Filter(const querykit::api::LogicalOperator& op, const Object& object);
FilterResult Filter(const querykit::api::StringCondition& c, const Object& object);
FilterResult Filter(const querykit::api::NumberCondition& c, const Object& object);
FilterResult Filter(const querykit::api::NullCondition& c, const Object& object);
FilterResult Filter(const querykit::api::StringArrayCondition& c, const Object& object);
FilterResult Filter(const querykit::api::NumberArrayCondition& c, const Object& object);

// Put a copy of value (a LogicalOperator or one of the five evaluable
// conditions) into the slot, or empty it when value is nullptr. Any other
// value leaves the slot as it was and gives the error text; success gives "".
std::string SetRoot(querykit::api::Filtering* filtering, const google::protobuf::Message* value);
std::string SetLeft(querykit::api::LogicalOperator* op, const google::protobuf::Message* value);
std::string SetRight(querykit::api::LogicalOperator* op, const google::protobuf::Message* value);

}  // namespace teleop::query
