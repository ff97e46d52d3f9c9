/*
 * Turns JSON values into compact text that can sit inside HTML, and parses text back into JSON,
 * reporting a parse failure as the parser's message instead of throwing.
 */
#include "util/json_text.h"

namespace teleop::util {

std::string JsonText(const nlohmann::json& value) {
  // Indent -1 gives the compact one-line form; non-ASCII stays raw UTF-8 and invalid bytes are
  // replaced rather than thrown on.
  const std::string raw = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // These characters can only stand inside strings, so escaping them here is safe.
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xe2' && i + 2 < raw.size() && raw[i + 1] == '\x80' &&
               (raw[i + 2] == '\xa8' || raw[i + 2] == '\xa9')) {
      out += raw[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      // The separator's two trailing bytes are already covered by the single escape, so they are
      // skipped.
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

}  // namespace teleop::util
