#pragma once

// The 16-byte database form of an identifier. Rows hold this type; the wire
// form is the utils.UUID message (see convert.h).

#include <boost/uuid/uuid.hpp>

#include <string>
#include <string_view>

#include "idcolumn/db_value.h"

namespace teleop::idcolumn {

class UUID {
 public:
  // SQL data type of a column of this type without a type option of its own.
  static constexpr std::string_view kSqlType = "binary(16)";

  UUID() = default;  // all zero
  explicit UUID(const boost::uuids::uuid& value) : value_(value) {}

  // The identifier itself: the UUID library's read-only operations (version,
  // variant, is_nil, the raw data) are there unchanged.
  const boost::uuids::uuid& value() const { return value_; }

  // Canonical text form, 36 lower-case characters with dashes.
  std::string String() const;

  // The 16 raw bytes: what a statement binds to the column's "?".
  Bytes Value() const;

  // Takes a value read back from the database. A 16-byte byte string is the
  // identifier; NULL and empty input leave the value as it was; other byte
  // strings and text are parsed as the text form. Gives the error text, empty
  // on success; on failure the value is unchanged.
  std::string Scan(const DbValue& src);

  // JSON form: the text form as a JSON string. Reading takes a JSON string
  // holding the text form; gives the error text (empty on success) and leaves
  // the value unchanged on failure.
  std::string MarshalJSON() const;
  std::string UnmarshalJSON(std::string_view data);

  bool operator==(const UUID&) const = default;

 private:
  boost::uuids::uuid value_{};
};

// The all-zero value a row gets for an identifier its message leaves missing.
inline const UUID kNilUUID{};

// Parses the text form: 8-4-4-4-12 hex digits, optionally in braces or after
// "urn:uuid:", or 32 hex digits without dashes. Gives the error text, empty on
// success.
std::string ParseUUID(std::string_view text, UUID* out);

}  // namespace teleop::idcolumn
