#pragma once

// The message table: default texts of the reply envelope's codes.

#include <string>

namespace teleop::http {

inline constexpr int kSuccess = 200;
inline constexpr int kInvalidParams = 201;
inline constexpr int kLoggedInElsewhere = 202;
inline constexpr int kBadAccount = 203;
inline constexpr int kInternalError = 500;
inline constexpr int kTokenExpired = 1000;
inline constexpr int kTokenInvalid = 1001;
inline constexpr int kNotAllowed = 1200;

// The code's text; the text of 500 for a code the table does not know.
const std::string& GetMsg(int code);

}  // namespace teleop::http
