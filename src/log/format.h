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

std::string Format(std::string_view fmt, const FmtArg* args, size_t n);
std::string Join(const FmtArg* args, size_t n, bool blank_always);

}  // namespace fmt_detail

// printf-like formatting with Go's verbs: %v %+v %s %d %t %f %g %x %X %q %c %w %%,
// with optional width, precision and the flags "-+0 #".
template <typename... A>
std::string Sprintf(std::string_view fmt, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return fmt_detail::Format(fmt, nullptr, 0);
  } else {
    const FmtArg list[] = {fmt_detail::Make(args)...};
    return fmt_detail::Format(fmt, list, sizeof...(A));
  }
}

// Values in their default text forms, a blank between two values only where
// neither is text.
template <typename... A>
std::string Sprint(const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return {};
  } else {
    const FmtArg list[] = {fmt_detail::Make(args)...};
    return fmt_detail::Join(list, sizeof...(A), false);
  }
}

// Values in their default text forms, one blank between every two.
template <typename... A>
std::string Sprintln(const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return {};
  } else {
    const FmtArg list[] = {fmt_detail::Make(args)...};
    return fmt_detail::Join(list, sizeof...(A), true);
  }
}

}  // namespace teleop
