#include "idcolumn/uuid.h"

#include <boost/uuid/uuid_io.hpp>
#include <nlohmann/json.hpp>

#include <cstring>

namespace teleop::idcolumn {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void SetBytes(boost::uuids::uuid* u, std::string_view raw) { std::memcpy(u->data, raw.data(), u->size()); }

}  // namespace

std::string ParseUUID(std::string_view text, UUID* out) {
  std::string_view s = text;
  if (s.size() == 36 + 9) {
    if (s.substr(0, 9) != "urn:uuid:" && s.substr(0, 9) != "URN:UUID:") {
      return "invalid urn prefix: \"" + std::string(s.substr(0, 9)) + "\"";
    }
    s.remove_prefix(9);
  } else if (s.size() == 36 + 2) {
    if (s.front() != '{' || s.back() != '}') return "invalid UUID format";
    s = s.substr(1, 36);
  } else if (s.size() != 36 && s.size() != 32) {
    return "invalid UUID length: " + std::to_string(text.size());
  }
  const bool dashed = s.size() == 36;
  if (dashed && (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')) return "invalid UUID format";
  boost::uuids::uuid u{};
  size_t pos = 0;
  for (size_t i = 0; i < u.size(); ++i) {
    if (dashed && (pos == 8 || pos == 13 || pos == 18 || pos == 23)) ++pos;
    const int hi = HexDigit(s[pos]);
    const int lo = HexDigit(s[pos + 1]);
    if (hi < 0 || lo < 0) return "invalid UUID format";
    u.data[i] = static_cast<uint8_t>(hi << 4 | lo);
    pos += 2;
  }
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
  const auto j = nlohmann::json::parse(data, nullptr, false);
  if (!j.is_string()) return "invalid UUID JSON: want a string";
  return ParseUUID(j.get_ref<const std::string&>(), this);
}

}  // namespace teleop::idcolumn
