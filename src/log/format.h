#pragma once

// Go-style text formatting for log entries and error texts: "%v" prints a
// value in its default text form, so log texts can keep the service's own
// verbs ("recv states %v", "ErrorCode: %d,...").

#include <google/protobuf/message.h>

#include <cerrno>
#include <concepts>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

namespace teleop {

// One formatted argument: its default text form, plus what the verbs need.
struct FmtArg {
  enum class Kind { kString, kBool, kSigned, kUnsigned, kFloat, kOther };
  Kind kind = Kind::kOther;
  std::string text;  // default text form (%v)
  long long i = 0;
  unsigned long long u = 0;
  double f = 0;
  bool b = false;
};

std::string FloatText(double v);

template <typename T>
struct FmtConv;  // specialise to give a type a text form

namespace fmt_detail {

template <typename T>
concept HasConv = requires(const T& v) { FmtConv<T>::Text(v); };

template <typename T>
FmtArg Make(const T& v) {
  FmtArg a;
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, bool>) {
    a.kind = FmtArg::Kind::kBool;
    a.b = v;
    a.text = v ? "true" : "false";
  } else if constexpr (std::is_same_v<D, char>) {
    a.kind = FmtArg::Kind::kSigned;
    a.i = v;
    a.text = std::to_string(static_cast<int>(v));
  } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
    a.kind = FmtArg::Kind::kSigned;
    a.i = v;
    a.text = std::to_string(v);
  } else if constexpr (std::is_integral_v<D>) {
    a.kind = FmtArg::Kind::kUnsigned;
    a.u = v;
    a.text = std::to_string(v);
  } else if constexpr (std::is_enum_v<D>) {
    a.kind = FmtArg::Kind::kSigned;
    a.i = static_cast<long long>(v);
    a.text = std::to_string(a.i);
  } else if constexpr (std::is_floating_point_v<D>) {
    a.kind = FmtArg::Kind::kFloat;
    a.f = static_cast<double>(v);
    a.text = FloatText(a.f);
  } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
    a.kind = FmtArg::Kind::kString;
    a.text = std::string(std::string_view(v));
  } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
    a.text = "<nil>";
  } else if constexpr (HasConv<D>) {
    a.text = FmtConv<D>::Text(v);
  } else if constexpr (std::is_base_of_v<google::protobuf::Message, D>) {
    a.text = v.ShortDebugString();
  } else if constexpr (std::is_base_of_v<std::exception, D>) {
    a.kind = FmtArg::Kind::kString;  // an error prints like text
    a.text = v.what();
  } else if constexpr (std::is_same_v<D, std::error_code>) {
    a.kind = FmtArg::Kind::kString;
    a.text = v.message();
  } else if constexpr (std::is_pointer_v<D>) {
    if (v == nullptr) {
      a.text = "<nil>";
    } else {
      a = Make(*v);
      a.kind = FmtArg::Kind::kOther;
    }
  } else if constexpr (requires { v.get(); v == nullptr; }) {  // smart pointers
    if (v == nullptr) {
      a.text = "<nil>";
    } else {
      a = Make(*v);
      a.kind = FmtArg::Kind::kOther;
    }
  } else if constexpr (requires { v.has_value(); *v; }) {  // optional
    if (!v.has_value()) {
      a.text = "<nil>";
    } else {
      a = Make(*v);
    }
  } else if constexpr (requires { v.begin(); v.end(); }) {  // lists print as [a b c]
    a.text = "[";
    bool first = true;
    for (const auto& e : v) {
      if (!first) a.text += " ";
      first = false;
      a.text += Make(e).text;
    }
    a.text += "]";
  } else {
    static_assert(sizeof(D) == 0, "no text form for this type");
  }
  return a;
}

// Values print with their control characters escaped when `escape`; the
// format's own text never is.
std::string Format(std::string_view fmt, const FmtArg* args, size_t n, bool escape);
std::string Join(const FmtArg* args, size_t n, bool blank_always, bool escape);

template <typename... A>
std::string FormatArgs(std::string_view fmt, bool escape, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return Format(fmt, nullptr, 0, escape);
  } else {
    const FmtArg list[] = {Make(args)...};
    return Format(fmt, list, sizeof...(A), escape);
  }
}

template <typename... A>
std::string JoinArgs(bool blank_always, bool escape, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return {};
  } else {
    const FmtArg list[] = {Make(args)...};
    return Join(list, sizeof...(A), blank_always, escape);
  }
}

}  // namespace fmt_detail

// Control characters (0x00-0x1f and 0x7f) in visible form: "\n", "\r", "\t",
// else "\xNN" in lower-case hex. Every other byte, UTF-8 text among them,
// stays as it is.
std::string EscapeControls(std::string_view s);

// printf-like formatting with Go's verbs: %v %+v %s %d %t %f %g %x %X %q %c %w %%,
// with optional width, precision and the flags "-+0 #".
template <typename... A>
std::string Sprintf(std::string_view fmt, const A&... args) {
  return fmt_detail::FormatArgs(fmt, false, args...);
}

// Values in their default text forms, a blank between two values only where
// neither is text.
template <typename... A>
std::string Sprint(const A&... args) {
  return fmt_detail::JoinArgs(false, false, args...);
}

// Values in their default text forms, one blank between every two.
template <typename... A>
std::string Sprintln(const A&... args) {
  return fmt_detail::JoinArgs(true, false, args...);
}

// The same with every value's text passed through EscapeControls, the format
// kept as written: what the log writes, so that an outside text (a page's
// field, a driver's error) cannot start a line of its own.
template <typename... A>
std::string SprintfEscaped(std::string_view fmt, const A&... args) {
  return fmt_detail::FormatArgs(fmt, true, args...);
}
template <typename... A>
std::string SprintEscaped(const A&... args) {
  return fmt_detail::JoinArgs(false, true, args...);
}
template <typename... A>
std::string SprintlnEscaped(const A&... args) {
  return fmt_detail::JoinArgs(true, true, args...);
}

}  // namespace teleop
