/*
 * Converts the 16-byte identifier between its raw bytes, its text, JSON and the database's values.
 * Each text reader goes through ParseUUID, which writes its output only on success, so a failed
 * Scan or UnmarshalJSON leaves the value as it was.
 */
#include "idcolumn/uuid.h"

#include <boost/uuid/uuid_io.hpp>
#include <nlohmann/json.hpp>

#include <cstring>

#include "util/uuid.h"

namespace teleop::idcolumn {

namespace {

// Copies exactly 16 bytes, so raw must hold at least that many.
void SetBytes(boost::uuids::uuid* u, std::string_view raw) { std::memcpy(u->data, raw.data(), u->size()); }

}  // namespace

std::string ParseUUID(std::string_view text, UUID* out) {
  std::string raw;
  if (std::string err = util::ParseUuid(text, &raw); !err.empty()) return err;
  boost::uuids::uuid u{};
  SetBytes(&u, raw);
  *out = UUID(u);
  return {};
}

std::string UUID::String() const { return boost::uuids::to_string(value_); }

Bytes UUID::Value() const {
  return Bytes{std::string(reinterpret_cast<const char*>(value_.data), value_.size())};
}

std::string UUID::Scan(const DbValue& src) {
  std::string_view text;
  if (std::holds_alternative<std::nullptr_t>(src)) return {};
  // A byte string of exactly 16 bytes is taken raw; any other length is read as the text form,
  // e.g. 36 bytes of dashed hex.
  if (const auto* b = std::get_if<Bytes>(&src)) {
    if (b->data.size() == value_.size()) {
      SetBytes(&value_, b->data);
      return {};
    }
    text = b->data;
  } else if (const auto* t = std::get_if<std::string>(&src)) {
    text = *t;
  } else {
    return std::string("Scan: unable to scan type ") + DbValueTypeName(src) + " into UUID";
  }
  if (text.empty()) return {};
  std::string err = ParseUUID(text, this);
  return err.empty() ? err : "Scan: " + err;
}

std::string UUID::MarshalJSON() const { return '"' + String() + '"'; }

std::string UUID::UnmarshalJSON(std::string_view data) {
  // Parsing without exceptions yields a discarded value on malformed input, and that value fails
  // the string check below.
  const auto j = nlohmann::json::parse(data, nullptr, false);
  if (!j.is_string()) return "invalid UUID JSON: want a string";
  return ParseUUID(j.get_ref<const std::string&>(), this);
}

}  // namespace teleop::idcolumn
