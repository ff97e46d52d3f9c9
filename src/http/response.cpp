/*
 * Builds the JSON reply envelope. Data holds one of four kinds of value and renders it as JSON
 * text. MakeJsonResp assembles the envelope around that text by hand, logs every non-200 code with
 * the caller's location, and always writes HTTP status 200.
 */
#include "http/response.h"

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "http/msg.h"
#include "log/log.h"
#include "util/json_text.h"

namespace teleop::http {
namespace {

// The part after the last slash, or the whole path when it has none: "src/http/router.cpp" gives
// "router.cpp".
std::string BaseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

// The value is copied once into a shared, read-only holder, so copies of this Data share one JSON
// tree.
Data::Data(const nlohmann::json& value)
    : kind_(Kind::kJson), json_(std::make_shared<const nlohmann::json>(value)) {}

Data Data::Error(std::string text) {
  Data d;
  d.kind_ = Kind::kError;
  d.text_ = std::move(text);
  return d;
}

std::string Data::JsonText() const {
  switch (kind_) {
    case Kind::kNone:
      return "null";
    case Kind::kText:
      return JsonString(text_);
    case Kind::kError:
      return "{}";  // an error value has no fields of its own
    case Kind::kJson:
      return http::JsonText(*json_);
  }
  return "null";
}

std::string JsonText(const nlohmann::json& value) { return util::JsonText(value); }

std::string JsonString(const std::string& text) { return JsonText(nlohmann::json(text)); }

__attribute__((noinline)) void MakeJsonResp(Context& c, int code, const Data& data,
                                            log::SourceLocation caller) {
  std::string body;
  if (code == kSuccess) {
    body = "{\"code\":200,\"msg\":" + JsonString(GetMsg(kSuccess)) + ",\"data\":" + data.JsonText() + "}";
  } else {
    // Only a text or an error supplies its own message. A JSON value or no data falls back to the
    // table's text for the code, and the data never enters a failure envelope.
    const std::string text =
        data.kind() == Data::Kind::kText || data.kind() == Data::Kind::kError ? data.text() : GetMsg(code);
    const auto pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    std::printf("%ju %s\n", static_cast<uintmax_t>(pc), caller.file_name());
    std::fflush(stdout);
    log::Errorf("file: %s, func: %s, line: %d, err: %s", BaseName(caller.file_name()), caller.function_name(),
                caller.line(), text);
    body = "{\"code\":" + std::to_string(code) + ",\"msg\":" + JsonString(text) + ",\"data\":null}";
  }
  // A Content-Type that the handler set is kept.
  if (!c.HasResponseHeader("Content-Type")) c.SetHeader("Content-Type", "application/json; charset=utf-8");
  c.WriteHeader(200);
  c.Write(body);
}

}  // namespace teleop::http
