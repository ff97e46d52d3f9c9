#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace teleop::util {

// JSON text as the web and the error details' peers expect it: UTF-8 kept,
// invalid bytes replaced by U+FFFD, and <, >, & and the line/paragraph
// separators escaped so the text can sit inside HTML.
std::string JsonText(const nlohmann::json& value);

// Parses JSON text; on failure gives the parser's error text and leaves *out
// unchanged, else "".
std::string DecodeJson(std::string_view text, nlohmann::json* out);

}  // namespace teleop::util
