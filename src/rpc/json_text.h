#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace teleop::rpc {

// JSON text as the error details' peers write it: bytes that are not UTF-8
// become U+FFFD, and "<", ">", "&", U+2028 and U+2029 are written as \u
// escapes so the text can sit inside HTML.
std::string EncodeJson(const nlohmann::json& value);

// Parses JSON text; on failure gives the parser's error text and leaves *out
// unchanged.
std::string DecodeJson(std::string_view text, nlohmann::json* out);

}  // namespace teleop::rpc
