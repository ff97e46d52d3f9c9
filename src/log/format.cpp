/*
 * Renders log values through a printf-like verb language over FmtArg values that are already
 * typed, and prints floats. Format walks the format string and parses flags, width and precision
 * into a Spec. It then hands each verb, with the next argument, to Verb, which picks a rendering
 * by verb and argument kind, optionally escapes control bytes, then pads. Join concatenates
 * arguments without a format. Mismatches never throw: they become marker texts such as
 * %!d(MISSING) or %!(EXTRA ...).
 */
#include "log/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace teleop {

std::string FloatText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back as v; the exponent in
  // that text picks the form, e.g. 1234567 gives 1.234567e+06, exponent 6.
  auto sci = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string s(buf, sci.ptr);
  const auto e = s.find('e');
  const int exp = std::stoi(s.substr(e + 1));
  // Shortest digits; exponent form outside [1e-4, 1e6), as Go's %v prints.
  if (exp < -4 || exp >= 6) {
    std::string mant = s.substr(0, e);
    std::string ex = s.substr(e + 1);
    std::string sign = ex[0] == '-' ? "-" : "+";
    std::string digits = ex.substr(ex[0] == '-' || ex[0] == '+' ? 1 : 0);
    // The exponent keeps at least two digits, e.g. 5 becomes 05.
    if (digits.size() < 2) digits = "0" + digits;
    return mant + "e" + sign + digits;
  }
  // Fixed form, again with shortest digits: 0.001 prints as 0.001 and 100 as 100.
  auto fix = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, fix.ptr);
}

namespace fmt_detail {
namespace {

struct Spec {
  bool minus = false, plus = false, zero = false, space = false, sharp = false;
  int width = -1;
  int prec = -1;
};

std::string Pad(std::string s, const Spec& sp, bool numeric) {
  if (sp.width < 0 || static_cast<int>(s.size()) >= sp.width) return s;
  const size_t n = sp.width - s.size();
  if (sp.minus) return s + std::string(n, ' ');
  if (sp.zero && numeric) {
    // Zeros go after a leading sign: -5 at width 4 gives -005; the minus flag above wins over the
    // zero flag.
    size_t at = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    return s.insert(at, std::string(n, '0'));
  }
  return std::string(n, ' ') + s;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Appends a control character in its visible form; false for any other byte.
bool AppendControl(std::string& out, unsigned char c) {
  switch (c) {
    case '\n':
      out += "\\n";
      return true;
    case '\r':
      out += "\\r";
      return true;
    case '\t':
      out += "\\t";
      return true;
    default:
      break;
  }
  if (!IsControl(c)) return false;
  constexpr const char* kDigits = "0123456789abcdef";
  // Other control bytes print as two hex digits, e.g. byte 0x1b as \x1b and 0x7f as \x7f.
  out += "\\x";
  out += kDigits[c >> 4];
  out += kDigits[c & 15];
  return true;
}

// Most values hold no control character: those keep their text as it is.
std::string Escaped(std::string s) {
  const auto control = [](char c) { return IsControl(static_cast<unsigned char>(c)); };
  if (std::none_of(s.begin(), s.end(), control)) return s;
  return EscapeControls(s);
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    // Quotes and backslashes are escaped; bytes from 0x80 up are copied as they are.
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (!AppendControl(out, c)) {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string Hex(const FmtArg& a, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  if (a.kind == FmtArg::Kind::kSigned || a.kind == FmtArg::Kind::kUnsigned) {
    bool neg = a.kind == FmtArg::Kind::kSigned && a.i < 0;
    // The magnitude is taken in unsigned arithmetic, so the most negative value does not overflow;
    // -255 prints as -ff.
    unsigned long long u = a.kind == FmtArg::Kind::kSigned
                               ? (neg ? 0ULL - static_cast<unsigned long long>(a.i) : a.i)
                               : a.u;
    std::string s;
    do {
      s.insert(s.begin(), digits[u % 16]);
      u /= 16;
    } while (u);
    return neg ? "-" + s : s;
  }
  std::string s;
  // A kind that is not an integer prints its text bytes, two digits each: "hi" gives 6869.
  for (unsigned char c : a.text) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

std::string Float(const FmtArg& a, char verb, const Spec& sp) {
  if (verb == 'g' || verb == 'G') {
    if (sp.prec < 0) return a.text;
    char b[512];
    std::snprintf(b, sizeof b, verb == 'g' ? "%.*g" : "%.*G", sp.prec, a.f);
    return b;
  }
  if (std::isnan(a.f)) return "NaN";
  if (std::isinf(a.f)) return a.f > 0 ? "+Inf" : "-Inf";
  char b[512];
  const char* f = verb == 'e' ? "%.*e" : verb == 'E' ? "%.*E" : "%.*f";
  // e, E and f default to six digits after the point.
  std::snprintf(b, sizeof b, f, sp.prec < 0 ? 6 : sp.prec, a.f);
  return b;
}

std::string Verb(const FmtArg& a, char verb, const Spec& sp, bool escape) {
  using K = FmtArg::Kind;
  std::string s;
  bool numeric = false;
  switch (verb) {
    case 'd':
      if (a.kind == K::kSigned || a.kind == K::kUnsigned) {
        s = a.text;
        numeric = true;
        if (sp.plus && a.kind == K::kUnsigned) s = "+" + s;
        if (sp.plus && a.kind == K::kSigned && a.i >= 0) s = "+" + s;
      } else {
        s = a.text;
      }
      break;
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
      if (a.kind == K::kFloat) {
        s = Float(a, verb == 'F' ? 'f' : verb, sp);
        numeric = true;
        if (sp.plus && a.f >= 0) s = "+" + s;
      } else if (a.kind == K::kSigned || a.kind == K::kUnsigned) {
        // A float verb on an integer prints a marker instead of converting, e.g. %!f(int=5).
        s = std::string("%!") + verb + "(int=" + a.text + ")";
      } else {
        s = a.text;
      }
      break;
    case 'x': case 'X':
      s = Hex(a, verb == 'X');
      if (sp.sharp) s = (verb == 'x' ? "0x" : "0X") + s;
      numeric = a.kind == K::kSigned || a.kind == K::kUnsigned;
      break;
    case 'q':
      // An integer under q prints as one quoted character; anything else goes through Quote.
      s = a.kind == K::kSigned || a.kind == K::kUnsigned ? "'" + std::string(1, static_cast<char>(a.i)) + "'"
                                                          : Quote(a.text);
      break;
    case 'c':
      s = std::string(1, static_cast<char>(a.kind == K::kUnsigned ? a.u : a.i));
      break;
    case 's':
      s = a.text;
      // The precision cuts by bytes: %.3s of "abcdef" gives abc.
      if (sp.prec >= 0 && static_cast<int>(s.size()) > sp.prec) s.resize(sp.prec);
      break;
    default:  // v, t, w and anything else print the default form
      s = a.text;
      if (a.kind == K::kFloat && sp.prec >= 0) s = Float(a, 'g', sp);
      numeric = a.kind != K::kString && a.kind != K::kOther && a.kind != K::kBool;
      break;
  }
  // Escaping comes before padding, so the width counts the escaped text, where a tab takes two
  // columns.
  if (escape) s = Escaped(std::move(s));
  return Pad(std::move(s), sp, numeric);
}

}  // namespace

std::string Format(std::string_view fmt, const FmtArg* args, size_t n, bool escape) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    const char c = fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
    // A lone % at the end of fmt prints %!(NOVERB) and ends the output.
    if (++i >= fmt.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Spec sp;
    for (; i < fmt.size(); ++i) {
      const char f = fmt[i];
      if (f == '-') sp.minus = true;
      else if (f == '+') sp.plus = true;
      else if (f == '0') sp.zero = true;
      else if (f == ' ') sp.space = true;
      else if (f == '#') sp.sharp = true;
      else break;
    }
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
      // Digits after the flags build the width: in %08d the 0 is taken as a flag and the width is
      // 8.
      sp.width = (sp.width < 0 ? 0 : sp.width * 10) + (fmt[i] - '0');
      ++i;
    }
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      // A dot alone sets precision 0, so %.f prints no decimals.
      sp.prec = 0;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') sp.prec = sp.prec * 10 + (fmt[i++] - '0');
    }
    if (i >= fmt.size()) {
      out += "%!(NOVERB)";
      break;
    }
    const char verb = fmt[i];
    // %% prints a percent sign and takes no argument.
    if (verb == '%') {
      out += '%';
      continue;
    }
    // Arguments are taken in order; a verb with none left prints e.g. %!d(MISSING), and the rest
    // of fmt goes on.
    if (next >= n) {
      out += std::string("%!") + verb + "(MISSING)";
      continue;
    }
    out += Verb(args[next++], verb, sp, escape);
  }
  // Unused arguments are listed at the end: "a" with arguments 1 and 2 gives a%!(EXTRA 1, 2).
  if (next < n) {
    out += "%!(EXTRA ";
    for (size_t k = next; k < n; ++k) {
      if (k > next) out += ", ";
      out += escape ? Escaped(args[k].text) : args[k].text;
    }
    out += ")";
  }
  return out;
}

std::string Join(const FmtArg* args, size_t n, bool blank_always, bool escape) {
  std::string out;
  for (size_t k = 0; k < n; ++k) {
    // Without blank_always a space goes only between two arguments that are not strings: 1, 2,
    // "x", 3 gives 1 2x3.
    if (k > 0 && (blank_always || (args[k - 1].kind != FmtArg::Kind::kString &&
                                   args[k].kind != FmtArg::Kind::kString))) {
      out += ' ';
    }
    out += escape ? Escaped(args[k].text) : args[k].text;
  }
  return out;
}

}  // namespace fmt_detail

std::string EscapeControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (!fmt_detail::AppendControl(out, c)) out += static_cast<char>(c);
  }
  return out;
}

}  // namespace teleop
