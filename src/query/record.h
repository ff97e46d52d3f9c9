#pragma once

// The records a filter is evaluated against: a protocol message, whose fields
// are found by their protocol or JSON names, or a plain record described field
// by field through PlainRecord.

#include <google/protobuf/message.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace teleop::query {

struct Number {
  double value;
};

// What a field holds once pointers are followed: text, a number, or nothing
// a condition can compare (no value, or a kind that is neither).
using Value = std::variant<std::monostate, std::string, Number>;

struct FieldView {
  bool pointer = false;  // the field itself may be null
  bool null = false;     // and it is
  Value value;
};

class Object {
 public:
  virtual ~Object() = default;
  // The first field, in declaration order, named `name`; nullopt when none is.
  virtual std::optional<FieldView> Find(std::string_view name) const = 0;
};

// A protocol message; a field matches by its protocol name or its JSON name,
// exactly. Message fields and fields with presence are nullable; enumerations
// are numbers; bytes, booleans, lists and maps compare as nothing.
class MessageObject : public Object {
 public:
  explicit MessageObject(const google::protobuf::Message* message) : message_(message) {}
  std::optional<FieldView> Find(std::string_view name) const override;

 private:
  const google::protobuf::Message* message_;  // nullptr: a null record, without fields
};

// Any other record, its fields declared one by one in declaration order. A
// field is found by its JSON key: the part of its JSON tag before the first
// ",", or its own name when it has no tag. Raw pointers, unique_ptr,
// shared_ptr and optional are nullable and followed; strings are text;
// arithmetic types other than bool are numbers; anything else compares as
// nothing. Values are copied when declared.
class PlainRecord : public Object {
 public:
  template <typename T>
  PlainRecord& Field(std::string_view name, std::optional<std::string_view> json_tag, const T& value) {
    std::string_view key = json_tag ? json_tag->substr(0, json_tag->find(',')) : name;
    fields_.push_back({std::string(key), View(value)});
    return *this;
  }

  std::optional<FieldView> Find(std::string_view name) const override;

 private:
  template <typename T>
  struct Nullable : std::false_type {};
  template <typename T>
  struct Nullable<T*> : std::true_type {};
  template <typename T>
  struct Nullable<std::unique_ptr<T>> : std::true_type {};
  template <typename T>
  struct Nullable<std::shared_ptr<T>> : std::true_type {};
  template <typename T>
  struct Nullable<std::optional<T>> : std::true_type {};

  template <typename T>
  static constexpr bool kText = std::is_convertible_v<const T&, std::string_view>;

  template <typename T>
  static Value Deref(const T& v) {
    if constexpr (kText<T>) {
      if constexpr (std::is_pointer_v<T>) {
        if (v == nullptr) return {};
      }
      return std::string(std::string_view(v));
    } else if constexpr (Nullable<T>::value) {
      if (!v) return {};
      return Deref(*v);
    } else if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
      return Number{static_cast<double>(v)};
    } else {
      return {};
    }
  }

  template <typename T>
  static FieldView View(const T& v) {
    if constexpr (Nullable<T>::value && !kText<T>) {
      if (!v) return FieldView{true, true, {}};
      return FieldView{true, false, Deref(*v)};
    } else {
      return FieldView{false, false, Deref(v)};
    }
  }

  struct Entry {
    std::string key;
    FieldView view;
  };
  std::vector<Entry> fields_;
};

}  // namespace teleop::query
