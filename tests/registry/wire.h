/*
 * Small gtest helpers for protobuf wire tests: they build raw byte strings from integer lists,
 * serialize a message, and list a descriptor's field numbers.
 */
#pragma once

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace teleop::testing {

// Each int becomes one char of the result, so {0x08, 0x96} yields a two-byte string.
inline std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

// A failed serialization is recorded as a non-fatal test failure, and the caller still gets
// whatever out holds.
inline std::string Encode(const google::protobuf::Message& m) {
  std::string out;
  EXPECT_TRUE(m.SerializeToString(&out));
  return out;
}

// Field numbers in declared order.
inline std::vector<int> DeclaredNumbers(const google::protobuf::Descriptor* d) {
  std::vector<int> numbers;
  for (int i = 0; i < d->field_count(); ++i) numbers.push_back(d->field(i)->number());
  return numbers;
}

}  // namespace teleop::testing
