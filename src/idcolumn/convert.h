#pragma once

// Conversions between the wire identifier and the column type, used by every
// record's row conversion.

#include <string>

#include "idcolumn/uuid.h"
#include "utils/uuid.pb.h"

namespace teleop::idcolumn {

// Wire to column. pbUuid is nullptr for a missing message. On failure *error
// holds "pbUuid is nil" or "invalid UUID (got N bytes)" and the all-zero value
// is returned; on success *error is cleared.
UUID ToUUID(const utils::UUID* pbUuid, std::string* error);

// Column to wire: always a present message holding a copy of the 16 bytes.
utils::UUID FromUUID(const UUID& value);

}  // namespace teleop::idcolumn
