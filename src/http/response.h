#pragma once

// The reply envelope of plain HTTP answers: {"code":..,"msg":..,"data":..}.

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>

#include "http/context.h"
#include "log/source_location.h"

namespace teleop::http {

// What an envelope carries: nothing (null), a text, an error, or any JSON value.
class Data {
 public:
  enum class Kind { kNone, kText, kError, kJson };

  Data() = default;
  Data(std::nullptr_t) {}
  Data(const char* text) : kind_(Kind::kText), text_(text) {}
  Data(std::string text) : kind_(Kind::kText), text_(std::move(text)) {}
  Data(const nlohmann::json& value);
  static Data Error(std::string text);

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  // The value's JSON text; "null" when there is none.
  std::string JsonText() const;

 private:
  Kind kind_ = Kind::kNone;
  std::string text_;
  std::shared_ptr<const nlohmann::json> json_;
};

// Writes the envelope with status 200. Code 200 carries the data and the
// table's text; any other code carries the text of the data (when it is a
// text or an error) or the table's text, no data, and is logged as an error
// naming the caller.
void MakeJsonResp(Context& c, int code, const Data& data = {},
                  log::SourceLocation caller = log::SourceLocation::current());

// JSON text as the page's peers expect it: UTF-8 kept, invalid bytes replaced,
// and <, >, & and the line/paragraph separators escaped.
std::string JsonText(const nlohmann::json& value);
std::string JsonString(const std::string& text);

}  // namespace teleop::http
