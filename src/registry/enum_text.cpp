/*
 * Gives an enum value's declared name, or its decimal number when the type is null or has no value
 * with that number.
 */
#include "registry/enum_text.h"

#include <google/protobuf/descriptor.h>

namespace teleop {

std::string EnumText(const google::protobuf::EnumDescriptor* type, int number) {
  if (type != nullptr) {
    if (const auto* value = type->FindValueByNumber(number)) return value->name();
  }
  return std::to_string(number);
}

}  // namespace teleop
