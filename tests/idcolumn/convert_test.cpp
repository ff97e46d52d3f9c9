/*
 * Tests the conversion between the protobuf UUID message and the idcolumn UUID. ToUUID must turn a
 * null message, or a payload of any length but 16, into an error and the nil value, and a 16-byte
 * value must round-trip as independent copies.
 */
#include <gtest/gtest.h>

#include <string>

#include "idcolumn/convert.h"

namespace {

using teleop::idcolumn::FromUUID;
using teleop::idcolumn::kNilUUID;
using teleop::idcolumn::ToUUID;

TEST(IdConvert, ToUUIDFailuresGiveTheZeroValue) {
  std::string err;
  EXPECT_EQ(ToUUID(nullptr, &err), kNilUUID);
  EXPECT_EQ(err, "pbUuid is nil");
  // Lengths around 16 plus 0 and 32; each error names the count, e.g. 15 gives "invalid UUID (got
  // 15 bytes)".
  for (size_t n : {0, 1, 15, 17, 32}) {
    utils::UUID pb;
    pb.set_uuid(std::string(n, '\x7f'));
    EXPECT_EQ(ToUUID(&pb, &err), kNilUUID) << n;
    EXPECT_EQ(err, "invalid UUID (got " + std::to_string(n) + " bytes)");
  }
}

TEST(IdConvert, RoundTripCopiesTheBytes) {
  std::string raw;
  for (int i = 0; i < 16; ++i) raw.push_back(static_cast<char>(0xf0 + i));
  utils::UUID pb;
  pb.set_uuid(raw);
  // err starts non-empty to prove that success clears it.
  std::string err = "stale";
  const auto column = ToUUID(&pb, &err);
  EXPECT_EQ(err, "");
  EXPECT_EQ(column.Value().data, raw);

  utils::UUID back = FromUUID(column);
  EXPECT_EQ(back.uuid(), raw);
  // Both messages are changed after conversion; the column must keep the original bytes.
  back.mutable_uuid()->at(0) = 'x';
  pb.mutable_uuid()->at(1) = 'y';
  EXPECT_EQ(column.Value().data, raw);  // neither message shares the column's bytes

  const utils::UUID zero = FromUUID(kNilUUID);
  EXPECT_EQ(zero.uuid(), std::string(16, '\0'));
}

}  // namespace
