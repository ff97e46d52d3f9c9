#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

namespace teleop::idcolumn {

// A byte string as the database client hands it over, kept apart from text.
struct Bytes {
  std::string data;
  bool operator==(const Bytes&) const = default;
};

// One value as read from or bound to a statement: NULL, text, a byte string,
// an integer, a float, a boolean or a point in time.
using DbValue = std::variant<std::nullptr_t, std::string, Bytes, int64_t, double, bool,
                             std::chrono::system_clock::time_point>;

// The name a value's kind prints as in error texts.
const char* DbValueTypeName(const DbValue& v);

}  // namespace teleop::idcolumn
