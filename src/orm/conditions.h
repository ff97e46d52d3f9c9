#pragma once

// Building blocks of the hand-written list hooks.

#include <string>
#include <string_view>
#include <vector>

#include "orm/query.h"
#include "orm/value.h"
#include "utils/uuid.pb.h"

namespace teleop::orm {

// "0x" and two upper-case hex digits per byte; "0x00" for no bytes. The only
// way a request value is written into SQL text: nothing but [0-9A-F] follows
// the prefix, whatever the bytes hold.
std::string HexLiteral(std::string_view bytes);

// "<column> = 0x..." for the identifier's bytes, their length untested.
std::string IdEquals(std::string_view column, const utils::UUID& id);

// The identifiers' byte strings in order, lengths untested, for "id IN ?".
std::vector<Bytes> IdList(const utils::UUIDs& ids);

// "NOT (deleted_at IS NULL)" when the filter asks for deleted rows, else
// "deleted_at IS NULL".
std::string DeletedCondition(bool is_deleted);

// Adds "id IN ?" with the identifiers; with `ids` missing (nullptr) or empty,
// gives a missing query and "ids is empty".
Listed WhereIdsRequired(const utils::UUIDs* ids, Query query);

}  // namespace teleop::orm
