#pragma once

#include <google/protobuf/generated_enum_reflection.h>

#include <string>

namespace teleop {

// An enumeration value as the cloud's peers print it: the declared name, or the
// decimal number when the number is not declared.
std::string EnumText(const google::protobuf::EnumDescriptor* type, int number);

template <typename E>
std::string EnumText(E value) {
  return EnumText(google::protobuf::GetEnumDescriptor<E>(), static_cast<int>(value));
}

}  // namespace teleop
