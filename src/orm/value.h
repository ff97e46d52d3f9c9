#pragma once

// Values that row types, column tables and queries exchange with a SQL
// database, and the result shape of conversions and list hooks.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "idcolumn/db_value.h"

namespace teleop::orm {

// A failure text; none when the step succeeded.
using Error = std::optional<std::string>;

// What a conversion or list hook gives back: the value as far as it got,
// beside the error that stopped it.
template <class T>
struct Result {
  T value;
  Error error;
};

// A byte string bound as binary data, never as text.
using Bytes = idcolumn::Bytes;

// A point in time in UTC. Seconds and nanoseconds rather than one nanosecond
// count, which would overflow outside the years 1678-2262.
struct Time {
  int64_t seconds = 0;
  int32_t nanos = 0;
  bool operator==(const Time&) const = default;
};

// One column value or one bound argument. A list of byte strings stands for
// an "IN" list and is expanded where it is bound.
using Value =
    std::variant<std::monostate, bool, int64_t, double, std::string, Bytes, Time, std::vector<Bytes>>;

}  // namespace teleop::orm
