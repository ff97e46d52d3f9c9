#pragma once

// Field conversions that the generated ToORM, ToPB, Values and Scan of every
// row type are made of.

#include <google/protobuf/duration.pb.h>
#include <google/protobuf/message.h>
#include <google/protobuf/timestamp.pb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "idcolumn/uuid.h"
#include "orm/schema.h"
#include "orm/value.h"
#include "utils/uuid.pb.h"

namespace teleop::orm {

using Identifier = idcolumn::UUID;

// Base of the conversion hook interfaces. Generated messages cannot carry
// methods, so a conversion looks for its hooks on the object the caller
// passes, by dynamic_cast.
class Hooks {
 public:
  virtual ~Hooks() = default;
};

// A missing identifier (nullptr) leaves `out` all zero and is no failure; a
// present one must hold 16 bytes.
Error IdToColumn(const utils::UUID* id, Identifier& out);
utils::UUID IdFromColumn(const Identifier& value);

Time FromTimestamp(const google::protobuf::Timestamp& ts);
void ToTimestamp(const Time& t, google::protobuf::Timestamp* ts);

// Nanoseconds of a span, saturating at the limits of 64 bits.
int64_t DurationNanos(const google::protobuf::Duration& d);
// Seconds and nanos both truncated toward zero, so both carry the sign.
void ToDuration(int64_t nanos, google::protobuf::Duration* d);

// A message field's protocol-buffer encoding, and back. On a decoding error
// `msg` keeps what was read before it.
Error Encode(const google::protobuf::Message& msg, std::string_view field, std::string& out);
Error Decode(const std::string& bytes, std::string_view field, google::protobuf::Message* msg);

// Column values, as bound to statements.
Value IdValue(const Identifier& id);
// An encoded message; NULL when there is none, so an absent message is stored
// as NULL (and read back as a present, empty one).
Value EncodedValue(const std::string& encoded);
template <class T>
Value NullableValue(const std::optional<T>& v) {
  if (!v) return std::monostate{};
  return *v;
}

// Column values as read back; NULL leaves a non-nullable field as it is.
Error Scan(const Value& v, Identifier& out);
Error Scan(const Value& v, std::string& out);
Error Scan(const Value& v, int32_t& out);
Error Scan(const Value& v, int64_t& out);
Error Scan(const Value& v, float& out);
Error Scan(const Value& v, bool& out);
Error Scan(const Value& v, std::optional<Time>& out);
Error Scan(const Value& v, std::optional<int64_t>& out);
Error CountError(std::string_view table, size_t want, size_t got);

}  // namespace teleop::orm
