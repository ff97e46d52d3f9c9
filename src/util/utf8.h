#pragma once

#include <cstddef>
#include <string_view>

namespace teleop::util {

// One step through UTF-8 text: the code point at the front and the bytes it
// takes. A byte that does not start a well-formed sequence (bad continuation,
// overlong form, surrogate, beyond U+10FFFF, cut short) is a step of its own
// with code point -1, so no input is skipped or merged.
struct Utf8Step {
  char32_t cp;  // -1 for an ill-formed byte
  size_t width;
};

inline Utf8Step DecodeUtf8(std::string_view s) {
  constexpr char32_t kBad = static_cast<char32_t>(-1);
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  if (s.empty()) return {kBad, 0};
  const unsigned char c = b(0);
  if (c < 0x80) return {c, 1};
  if (c >= 0xC2 && c <= 0xDF && cont(1)) return {char32_t(c & 0x1F) << 6 | (b(1) & 0x3F), 2};
  if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
    const char32_t cp = char32_t(c & 0x0F) << 12 | char32_t(b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) return {cp, 3};
  }
  if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    const char32_t cp =
        char32_t(c & 0x07) << 18 | char32_t(b(1) & 0x3F) << 12 | char32_t(b(2) & 0x3F) << 6 | (b(3) & 0x3F);
    if (cp >= 0x10000 && cp <= 0x10FFFF) return {cp, 4};
  }
  return {kBad, 1};
}

}  // namespace teleop::util
