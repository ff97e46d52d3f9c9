/*
 * Maps a Kind to its name by the enumerator's position, so the table follows the enum's
 * declaration order.
 */
#include "orm/schema.h"

namespace teleop::orm {

std::string_view KindName(Kind kind) {
  static constexpr std::string_view kNames[] = {"identifier", "text",  "bytes", "message", "int32",
                                                "int64",      "float", "bool",  "time",    "duration"};
  return kNames[static_cast<int>(kind)];
}

}  // namespace teleop::orm
