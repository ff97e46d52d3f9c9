/*
 * Gives each DbValue kind the name it prints as.
 */
#include "idcolumn/db_value.h"

namespace teleop::idcolumn {

const char* DbValueTypeName(const DbValue& v) {
  // The order matches DbValue's alternatives, so index 3 (int64_t) prints as int64.
  static const char* const kNames[] = {"<nil>", "string", "bytes", "int64", "double", "bool", "time_point"};
  return kNames[v.index()];
}

}  // namespace teleop::idcolumn
