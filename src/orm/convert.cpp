/*
 * Converts between protocol-buffer fields and the column Values that generated row code binds and
 * reads back: the ToORM-side helpers build row fields from a message, the ToPB-side ones reverse
 * them, and the Scan overloads copy a read Value into a row field. Every failure comes back as an
 * Error text, never thrown.
 */
#include "orm/convert.h"

#include <limits>

#include "idcolumn/convert.h"

namespace teleop::orm {

Error IdToColumn(const utils::UUID* id, Identifier& out) {
  if (id == nullptr) {
    out = Identifier{};
    return std::nullopt;
  }
  std::string error;
  // idcolumn::ToUUID reports failure through error; out is assigned its result before the test, so
  // it holds that result even when the text is non-empty.
  out = idcolumn::ToUUID(id, &error);
  if (!error.empty()) return error;
  return std::nullopt;
}

utils::UUID IdFromColumn(const Identifier& value) { return idcolumn::FromUUID(value); }

Time FromTimestamp(const google::protobuf::Timestamp& ts) { return Time{ts.seconds(), ts.nanos()}; }

void ToTimestamp(const Time& t, google::protobuf::Timestamp* ts) {
  ts->set_seconds(t.seconds);
  ts->set_nanos(t.nanos);
}

int64_t DurationNanos(const google::protobuf::Duration& d) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t n = 0;
  // The sign of the whole span decides the direction of saturation.
  const bool negative = d.seconds() < 0 || (d.seconds() == 0 && d.nanos() < 0);
  // Example: seconds 10^10 needs 10^19 nanoseconds, above the int64 maximum of about 9.22*10^18,
  // so the multiply overflows and the result is kMax; seconds -1 with nanos 500000000 gives
  // -500000000 without overflow.
  if (__builtin_mul_overflow(d.seconds(), int64_t{1000000000}, &n) ||
      __builtin_add_overflow(n, d.nanos(), &n)) {
    return negative ? kMin : kMax;
  }
  return n;
}

void ToDuration(int64_t nanos, google::protobuf::Duration* d) {
  // Example: -1500000000 gives seconds -1 and nanos -500000000.
  d->set_seconds(nanos / 1000000000);
  d->set_nanos(static_cast<int32_t>(nanos % 1000000000));
}

Error Encode(const google::protobuf::Message& msg, std::string_view field, std::string& out) {
  if (!msg.SerializeToString(&out))
    return "encoding " + std::string(field) + ": cannot encode " + msg.GetTypeName();
  return std::nullopt;
}

Error Decode(const std::string& bytes, std::string_view field, google::protobuf::Message* msg) {
  if (!msg->ParseFromString(bytes)) {
    return "decoding " + std::string(field) + ": not a valid encoding of " + msg->GetTypeName();
  }
  return std::nullopt;
}

Value IdValue(const Identifier& id) { return id.Value(); }

Value EncodedValue(const std::string& encoded) {
  // An empty string becomes NULL, so an empty encoding and a missing message are stored the same
  // way.
  if (encoded.empty()) return std::monostate{};
  return Bytes{encoded};
}

namespace {

const char* TypeName(const Value& v) {
  static constexpr const char* kNames[] = {"NULL", "bool",  "int64", "double",
                                           "text", "bytes", "time",  "list"};
  // The names follow the order of Value's alternatives, so v.index() picks the name of the held
  // type.
  return kNames[v.index()];
}

Error Mismatch(const Value& v, const char* want) {
  return std::string("Scan: cannot read ") + TypeName(v) + " into " + want;
}

template <class T>
Error ScanNumber(const Value& v, T& out, const char* want) {
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  if (const auto* i = std::get_if<int64_t>(&v)) {
    // A bool or either numeric alternative is accepted and converted by static_cast; a double 2.9
    // read into int32_t gives 2.
    out = static_cast<T>(*i);
  } else if (const auto* d = std::get_if<double>(&v)) {
    out = static_cast<T>(*d);
  } else if (const auto* b = std::get_if<bool>(&v)) {
    out = static_cast<T>(*b);
  } else {
    return Mismatch(v, want);
  }
  return std::nullopt;
}

}  // namespace

Error Scan(const Value& v, Identifier& out) {
  // src stays nullptr when v holds NULL, and out.Scan still runs with it, whereas the other Scan
  // overloads return early on NULL.
  idcolumn::DbValue src = nullptr;
  if (const auto* b = std::get_if<Bytes>(&v)) {
    src = *b;
  } else if (const auto* s = std::get_if<std::string>(&v)) {
    src = *s;
  } else if (!std::holds_alternative<std::monostate>(v)) {
    return Mismatch(v, "identifier");
  }
  std::string error = out.Scan(src);
  if (!error.empty()) return error;
  return std::nullopt;
}

Error Scan(const Value& v, std::string& out) {
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  if (const auto* b = std::get_if<Bytes>(&v)) {
    out = b->data;
  } else if (const auto* s = std::get_if<std::string>(&v)) {
    out = *s;
  } else {
    return Mismatch(v, "string");
  }
  return std::nullopt;
}

Error Scan(const Value& v, int32_t& out) { return ScanNumber(v, out, "int32"); }
Error Scan(const Value& v, int64_t& out) { return ScanNumber(v, out, "int64"); }
Error Scan(const Value& v, float& out) { return ScanNumber(v, out, "float"); }
Error Scan(const Value& v, bool& out) { return ScanNumber(v, out, "bool"); }

Error Scan(const Value& v, std::optional<Time>& out) {
  if (std::holds_alternative<std::monostate>(v)) {
    // Unlike the non-nullable fields, a NULL clears the optional, so the field reads back as
    // absent.
    out.reset();
  } else if (const auto* t = std::get_if<Time>(&v)) {
    out = *t;
  } else {
    return Mismatch(v, "time");
  }
  return std::nullopt;
}

Error Scan(const Value& v, std::optional<int64_t>& out) {
  if (std::holds_alternative<std::monostate>(v)) {
    out.reset();
    return std::nullopt;
  }
  int64_t n = 0;
  // Duration columns reuse the numeric scan, so an int64, double or bool value is taken as
  // nanoseconds.
  if (auto err = ScanNumber(v, n, "duration")) return err;
  out = n;
  return std::nullopt;
}

Error CountError(std::string_view table, size_t want, size_t got) {
  return "Scan: " + std::string(table) + " has " + std::to_string(want) + " columns, got " +
         std::to_string(got) + " values";
}

}  // namespace teleop::orm
