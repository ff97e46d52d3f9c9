#pragma once

#include <gtest/gtest.h>

#include <google/protobuf/message.h>

#include <initializer_list>
#include <string>

namespace teleop::testing {

inline std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

inline std::string Encode(const google::protobuf::Message& m) {
  std::string out;
  EXPECT_TRUE(m.SerializeToString(&out));
  return out;
}

}  // namespace teleop::testing
