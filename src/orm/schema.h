#pragma once

// The column table of a row type: what the row-mapping options of a record
// message declare, one entry per stored field.

#include <string_view>
#include <vector>

namespace teleop::orm {

enum class Kind {
  kIdentifier,  // 16-byte identifier column type
  kText,
  kBytes,    // a bytes field, stored as it is
  kMessage,  // a message field, stored as its protocol-buffer encoding
  kInt32,    // also every enumeration, by number
  kInt64,
  kFloat,
  kBool,
  kTime,      // nullable point in time
  kDuration,  // nullable span of time in nanoseconds
};

std::string_view KindName(Kind kind);

struct Column {
  std::string_view field;  // row field name
  std::string_view name;   // column name
  Kind kind;
  std::string_view sql_type;  // declared SQL type; empty when the kind's own
  std::string_view default_expr;
  bool primary_key = false;
  bool auto_increment = false;
  std::string_view index;
};

struct Table {
  std::string_view name;
  std::vector<Column> columns;  // in row field order
};

}  // namespace teleop::orm
