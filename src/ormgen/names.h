#pragma once

// Naming rules of row types: row field names from record field names, column
// and table names from those.

#include <string>
#include <string_view>

namespace teleop::ormgen {

// The UpperCamel row field name: the first letter and every lower-case letter
// after "_" or a digit become capitals, those "_" are dropped; a name already
// in CamelCase stays as declared (bs_id gives BsId, SegID stays SegID).
std::string RowFieldName(std::string_view field);

// Lower snake case: every capital but the first begins a new word, unless it
// follows a capital and comes before a capital, a digit or the end
// (HAICLevel gives haic_level, SegID seg_id, S3Bucket s3_bucket).
std::string SnakeCase(std::string_view name);

// The plural table name of a record: its snake case plus "s", except for
// names that end in "data" or already end in "s".
std::string TableName(std::string_view record);

}  // namespace teleop::ormgen
