/*
 * Converts TargetInfo to and from a JSON object whose values are all strings. The numeric code
 * goes out as its status-code name through CodeName and comes back through CodeNumber. CodeNumber
 * matches names in any letter case by upper-casing each decoded code point. Reading replaces all
 * three fields, so keys absent from the input clear what the message held.
 */
#include "rpc/target_info.h"

#include <array>

#include <unicode/uchar.h>

#include "util/json_text.h"
#include "util/utf8.h"

namespace teleop::rpc {

namespace {

// google.rpc.Code by number.
constexpr std::array<std::string_view, 17> kCodeNames = {
    "OK",        "CANCELLED",       "UNKNOWN",           "INVALID_ARGUMENT",   "DEADLINE_EXCEEDED",
    "NOT_FOUND", "ALREADY_EXISTS",  "PERMISSION_DENIED", "RESOURCE_EXHAUSTED", "FAILED_PRECONDITION",
    "ABORTED",   "OUT_OF_RANGE",    "UNIMPLEMENTED",     "INTERNAL",           "UNAVAILABLE",
    "DATA_LOSS", "UNAUTHENTICATED",
};
constexpr int kUnimplemented = 12;
constexpr int kUnknown = 2;

std::string CodeName(int32_t code) {
  // This is checked before the table, which has UNIMPLEMENTED at 12; both spellings read back as
  // 12.
  if (code == kUnimplemented) return "NOT_IMPLEMENTED";
  if (code >= 0 && code < static_cast<int32_t>(kCodeNames.size())) return std::string(kCodeNames[code]);
  // A code outside 0 to 16 is written as its decimal number, so 40 becomes "40".
  return std::to_string(code);
}

// Whether text in upper case (code point by code point) is the ASCII name.
bool UpperIs(std::string_view text, std::string_view name) {
  for (char want : name) {
    if (text.empty()) return false;
    const auto step = util::DecodeUtf8(text);
    // A byte that cannot be decoded never matches.
    if (step.cp == static_cast<char32_t>(-1) || u_toupper(static_cast<UChar32>(step.cp)) != want)
      return false;
    text.remove_prefix(step.width);
  }
  // Text left over means no match, so "OKAY" does not read as OK.
  return text.empty();
}

int32_t CodeNumber(std::string_view name) {
  if (name.empty()) return 0;
  if (UpperIs(name, "NOT_IMPLEMENTED")) return kUnimplemented;
  for (size_t i = 0; i < kCodeNames.size(); ++i) {
    if (UpperIs(name, kCodeNames[i])) return static_cast<int32_t>(i);
  }
  return kUnknown;
}

}  // namespace

std::string MarshalJSON(const querykit::rpc::TargetInfo& info) {
  nlohmann::json out = nlohmann::json::object();
  if (!info.message().empty()) out["message"] = info.message();
  if (!info.target().empty()) out["target"] = info.target();
  out["code"] = CodeName(info.code());
  return util::JsonText(out);  // keys come out sorted
}

std::string UnmarshalJSON(std::string_view data, querykit::rpc::TargetInfo* info) {
  nlohmann::json in;
  if (std::string err = util::DecodeJson(data, &in); !err.empty()) return err;
  // A null document reads as an empty object, which sets every field empty and the code to 0.
  if (in.is_null()) in = nlohmann::json::object();
  if (!in.is_object()) return "cannot read a " + std::string(in.type_name()) + " as TargetInfo";
  for (const auto& [key, value] : in.items()) {
    // Every key must hold a string, unknown keys included, and all are checked before any field is
    // set.
    if (!value.is_string()) return "value of \"" + key + "\" is a " + value.type_name() + ", not a string";
  }
  const auto text = [&](const char* key) { return in.value(key, std::string()); };
  info->set_message(text("message"));
  info->set_target(text("target"));
  info->set_code(CodeNumber(text("code")));
  return {};
}

}  // namespace teleop::rpc
