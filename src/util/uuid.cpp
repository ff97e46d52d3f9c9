/*
 * Converts UUID text in the four accepted forms to its 16 raw bytes. ParseUuid picks the form by
 * length and strips any braces or urn prefix, then ReadHex decodes pairs of hex digits and checks
 * that the dashes sit where they should.
 */
#include "util/uuid.h"

namespace teleop::util {
namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 32 hex digits, dashes at the given places only.
bool ReadHex(std::string_view s, bool dashed, std::string* bytes) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    // In the 36-character form, positions 8, 13, 18 and 23 must be dashes; every other position
    // starts a pair of hex digits.
    if (dashed && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (s[i] != '-') return false;
      ++i;
      continue;
    }
    if (i + 1 >= s.size()) return false;
    const int hi = Hex(s[i]), lo = Hex(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi << 4 | lo));
    i += 2;
  }
  if (out.size() != 16) return false;
  *bytes = std::move(out);
  return true;
}

}  // namespace

std::string ParseUuid(std::string_view text, std::string* bytes) {
  std::string_view s = text;
  bool dashed = true;
  switch (s.size()) {
    case 36:
      break;
    case 38:
      if (s.front() != '{' || s.back() != '}') return "invalid UUID format";
      s = s.substr(1, 36);
      break;
    case 45:
      // Only the all-lower or all-upper prefix is accepted, so a mixed-case prefix is reported as
      // invalid.
      if (s.substr(0, 9) != "urn:uuid:" && s.substr(0, 9) != "URN:UUID:") {
        return "invalid urn prefix: \"" + std::string(s.substr(0, 9)) + "\"";
      }
      s = s.substr(9);
      break;
    case 32:
      dashed = false;
      break;
    default:
      // Reports the length of the text as given, before any stripping.
      return "invalid UUID length: " + std::to_string(text.size());
  }
  if (!ReadHex(s, dashed, bytes)) return "invalid UUID format";
  return "";
}

}  // namespace teleop::util
