/*
 * Converts identifiers between the protobuf wire message and the column type; only a message of
 * exactly 16 bytes converts.
 */
#include "idcolumn/convert.h"

#include <algorithm>

namespace teleop::idcolumn {

UUID ToUUID(const utils::UUID* pbUuid, std::string* error) {
  if (pbUuid == nullptr) {
    *error = "pbUuid is nil";
    return kNilUUID;
  }
  const std::string& raw = pbUuid->uuid();
  boost::uuids::uuid u{};
  if (raw.size() != u.size()) {
    *error = "invalid UUID (got " + std::to_string(raw.size()) + " bytes)";
    return kNilUUID;
  }
  error->clear();
  // The bytes are copied in order, so FromUUID of the result gives the same 16 bytes back.
  std::copy(raw.begin(), raw.end(), u.begin());
  return UUID(u);
}

utils::UUID FromUUID(const UUID& value) {
  utils::UUID out;
  out.set_uuid(value.Value().data);
  return out;
}

}  // namespace teleop::idcolumn
