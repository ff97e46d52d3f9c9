/*
 * Writes request identifiers into SQL, either as hex literals inside condition text or as a
 * byte-string list bound to "id IN ?" that Query::Render later expands.
 */
#include "orm/conditions.h"

namespace teleop::orm {

std::string HexLiteral(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (bytes.empty()) return "0x00";
  std::string out = "0x";
  out.reserve(2 + 2 * bytes.size());
  for (unsigned char b : bytes) {
    // Each byte is read as unsigned char, so b >> 4 stays within 0-15 even above 0x7F; high nibble
    // first, 0x3C gives "3C".
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::string IdEquals(std::string_view column, const utils::UUID& id) {
  return std::string(column) + " = " + HexLiteral(id.uuid());
}

std::vector<Bytes> IdList(const utils::UUIDs& ids) {
  std::vector<Bytes> out;
  out.reserve(ids.uuids_size());
  for (const auto& id : ids.uuids()) out.push_back(Bytes{id.uuid()});
  return out;
}

std::string DeletedCondition(bool is_deleted) {
  return is_deleted ? "NOT (deleted_at IS NULL)" : "deleted_at IS NULL";
}

Listed WhereIdsRequired(const utils::UUIDs* ids, Query query) {
  if (ids == nullptr || ids->uuids_size() == 0) return {std::nullopt, "ids is empty"};
  query.Where("id IN ?", {IdList(*ids)});
  return {std::move(query), std::nullopt};
}

}  // namespace teleop::orm
