/*
 * Writes and reads JSON text for the error details. EncodeJson serialises compactly, replacing
 * invalid UTF-8, then rewrites the HTML-sensitive characters as escapes in a single pass over the
 * bytes. DecodeJson reports a parse failure as text instead of throwing.
 */
#include "rpc/json_text.h"

namespace teleop::rpc {

std::string EncodeJson(const nlohmann::json& value) {
  const std::string plain = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(plain.size());
  // These characters occur only inside strings, so escaping them anywhere is safe.
  for (size_t i = 0; i < plain.size(); ++i) {
    const char c = plain[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xe2' && i + 2 < plain.size() && plain[i + 1] == '\x80' &&
               (plain[i + 2] == '\xa8' || plain[i + 2] == '\xa9')) {
      // The match covers all three bytes of the character, so i skips the two bytes after the
      // first.
      out += plain[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string DecodeJson(std::string_view text, nlohmann::json* out) {
  try {
    *out = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return e.what();
  }
  return {};
}

}  // namespace teleop::rpc
