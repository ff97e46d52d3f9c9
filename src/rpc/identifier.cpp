/*
 * Converts resource identifiers between their three parts and the slash-joined text, and wraps
 * that text as JSON. MarshalJSON and MarshalText both go through BuildString, and UnmarshalJSON
 * goes through ParseString. The JSON form therefore differs from the text form only in its quoting
 * and in the "null" marker for an empty identifier.
 */
#include "rpc/identifier.h"

#include <unicode/uchar.h>
#include <nlohmann/json.hpp>

#include "util/utf8.h"

namespace teleop::rpc {

namespace {

// An empty identifier is written as the JSON string "null". It reads back as empty whether it
// arrives quoted or as a bare JSON null.
constexpr std::string_view kEmptyJsonText = "null";

// Without Unicode white space at either end.
std::string_view TrimUnicodeSpace(std::string_view s) {
  // begin stays npos until a non-space code point is seen, and end is one past the last such code
  // point, so "  a b " gives "a b".
  size_t begin = std::string_view::npos, end = 0;
  for (size_t i = 0; i < s.size();) {
    const auto step = util::DecodeUtf8(s.substr(i));
    // Bytes that cannot be decoded count as content, not space, and are kept.
    const bool space = step.cp != static_cast<char32_t>(-1) && u_isUWhiteSpace(static_cast<UChar32>(step.cp));
    if (!space) {
      if (begin == std::string_view::npos) begin = i;
      end = i + step.width;
    }
    i += step.width;
  }
  // Empty input, or input that is all space, gives an empty view.
  return begin == std::string_view::npos ? std::string_view() : s.substr(begin, end - begin);
}

std::string_view Trim(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string BuildString(std::string_view application, std::string_view type, std::string_view id) {
  std::string out;
  for (std::string_view part : {application, type, id}) {
    part = TrimUnicodeSpace(part);
    // Parts that are empty after trimming are dropped, so (" app ", "", "7") gives "app/7".
    if (part.empty()) continue;
    if (!out.empty()) out += "/";
    out += part;
  }
  return out;
}

querykit::rpc::Identifier ParseString(std::string_view text) {
  text = Trim(text, '/');
  std::string_view parts[3];
  int n = 0;
  // The text is split at most twice, so "app/robot/42/x" gives app, robot and the id "42/x".
  while (n < 2) {
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos) break;
    parts[n++] = text.substr(0, slash);
    text.remove_prefix(slash + 1);
  }
  // n counts the parts found, from 1 to 3; empty text still yields one empty id.
  parts[n++] = text;
  querykit::rpc::Identifier out;
  // The last piece is the id, the one before it the type.
  out.set_resource_id(std::string(parts[n - 1]));
  if (n >= 2) out.set_resource_type(std::string(parts[n - 2]));
  if (n == 3) out.set_application_name(std::string(parts[0]));
  return out;
}

std::string MarshalJSON(const querykit::rpc::Identifier& id) {
  std::string text = MarshalText(id);
  if (text.empty()) text = kEmptyJsonText;
  // Escaped, so no id can end the string early or carry JSON of its own.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void UnmarshalJSON(std::string_view data, querykit::rpc::Identifier* id) {
  const auto json = nlohmann::json::parse(data, nullptr, false);
  std::string_view text;
  if (json.is_string()) {
    text = json.get_ref<const std::string&>();
  } else {
    // Data that does not parse, and JSON that is not a string, land here; a bare null stays "null"
    // and so becomes the empty identifier.
    text = Trim(data, '"');
  }
  *id = ParseString(text == kEmptyJsonText ? std::string_view() : text);
}

std::string MarshalJSONPB(const querykit::rpc::Identifier& id,
                          const google::protobuf::util::JsonPrintOptions&) {
  return MarshalJSON(id);
}

void UnmarshalJSONPB(std::string_view data, querykit::rpc::Identifier* id,
                     const google::protobuf::util::JsonParseOptions&) {
  UnmarshalJSON(data, id);
}

std::string MarshalText(const querykit::rpc::Identifier& id) {
  return BuildString(id.application_name(), id.resource_type(), id.resource_id());
}

}  // namespace teleop::rpc
