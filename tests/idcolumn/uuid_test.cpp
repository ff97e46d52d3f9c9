/*
 * Tests the idcolumn UUID against one sample text, kText, whose parse must give the 16 bytes in
 * kRaw. It checks the text forms ParseUUID accepts and rejects, the SQL type and the value bound
 * to the database, Scan from each kind of database value, and the JSON form. A failed parse or
 * scan must leave the value nil; in the case checked, a NULL scan keeps an earlier value.
 */
#include <gtest/gtest.h>

#include <string>

#include "idcolumn/uuid.h"

namespace {

using teleop::idcolumn::Bytes;
using teleop::idcolumn::DbValue;
using teleop::idcolumn::kNilUUID;
using teleop::idcolumn::ParseUUID;
using teleop::idcolumn::UUID;

const char kText[] = "0123abcd-4567-49ef-8123-456789abcdef";  // version 4, RFC variant
// The binary form every successful parse in this file must produce.
const std::string kRaw = "\x01\x23\xab\xcd\x45\x67\x49\xef\x81\x23\x45\x67\x89\xab\xcd\xef";

// EXPECT_EQ marks the test failed if kText stops parsing, so comparisons against Sample() never
// pass on a broken parse.
UUID Sample() {
  UUID u;
  EXPECT_EQ(ParseUUID(kText, &u), "");
  return u;
}

TEST(IdColumn, TextFormsParse) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Accepted forms are lowercase, uppercase, braces, a "urn:uuid:" prefix and 32 bare hex digits.
  // A wrong digit, separator, bracket or prefix, or a length that fits no form, gives the listed
  // error.
  const Case cases[] = {
      {kText, ""},
      {"0123ABCD-4567-49EF-8123-456789ABCDEF", ""},
      {"{0123abcd-4567-49ef-8123-456789abcdef}", ""},
      {"urn:uuid:0123abcd-4567-49ef-8123-456789abcdef", ""},
      {"0123abcd456749ef8123456789abcdef", ""},
      {"0123abcd-4567-89ef-0123-456789abcdeg", "invalid UUID format"},
      {"0123abcd+4567-89ef-0123-456789abcdef", "invalid UUID format"},
      {"[0123abcd-4567-89ef-0123-456789abcdef]", "invalid UUID format"},
      {"urx:uuid:0123abcd-4567-89ef-0123-456789abcdef", "invalid urn prefix: \"urx:uuid:\""},
      {"abc", "invalid UUID length: 3"},
  };
  for (const auto& c : cases) {
    UUID u;
    EXPECT_EQ(ParseUUID(c.text, &u), c.error) << c.text;
    // A rejected text must leave the output all zero bytes, not a partial parse.
    EXPECT_EQ(u.Value().data, c.error.empty() ? kRaw : std::string(16, '\0')) << c.text;
  }
}

TEST(IdColumn, TextFormVersionAndBinding) {
  const UUID u = Sample();
  EXPECT_EQ(u.String(), kText);
  EXPECT_EQ(u.value().version(), boost::uuids::uuid::version_random_number_based);
  EXPECT_EQ(u.value().variant(), boost::uuids::uuid::variant_rfc_4122);
  EXPECT_EQ(UUID::kSqlType, "binary(16)");
  // Bound as the 16 raw bytes, never the text.
  EXPECT_EQ(u.Value(), Bytes{kRaw});
  EXPECT_EQ(kNilUUID.Value(), Bytes{std::string(16, '\0')});
  EXPECT_TRUE(kNilUUID.value().is_nil());
}

TEST(IdColumn, ScanReadsDatabaseValues) {
  struct Case {
    const char* name;
    DbValue src;
    bool changes;  // the value becomes the sample
    std::string error;
  };
  // A byte value of any length but 16 is read as text, so the 36 bytes of kText parse while 2
  // bytes fail on length. NULL and both empty forms succeed without changing the value; numeric
  // and bool values name their type in the error.
  const Case cases[] = {
      {"16 raw bytes", Bytes{kRaw}, true, ""},
      {"NULL", nullptr, false, ""},
      {"empty bytes", Bytes{}, false, ""},
      {"empty text", std::string(), false, ""},
      {"text", std::string(kText), true, ""},
      {"bytes of another length read as text", Bytes{kText}, true, ""},
      {"bad text", std::string("nope"), false, "Scan: invalid UUID length: 4"},
      {"short bytes", Bytes{"\x01\x02"}, false, "Scan: invalid UUID length: 2"},
      {"integer", int64_t{7}, false, "Scan: unable to scan type int64 into UUID"},
      {"float", 1.5, false, "Scan: unable to scan type double into UUID"},
      {"bool", true, false, "Scan: unable to scan type bool into UUID"},
  };
  for (const auto& c : cases) {
    UUID u;
    EXPECT_EQ(u.Scan(c.src), c.error) << c.name;
    EXPECT_EQ(u, c.changes ? Sample() : kNilUUID) << c.name;
  }
  // NULL leaves an earlier value in place.
  UUID u = Sample();
  EXPECT_EQ(u.Scan(nullptr), "");
  EXPECT_EQ(u, Sample());
}

TEST(IdColumn, JsonFormIsTheQuotedText) {
  const UUID u = Sample();
  EXPECT_EQ(u.MarshalJSON(), std::string("\"") + kText + "\"");
  UUID back;
  EXPECT_EQ(back.UnmarshalJSON(u.MarshalJSON()), "");
  EXPECT_EQ(back, u);
  // Each bad input must return an error and leave v exactly as it was, including an unquoted
  // number and an empty input.
  for (const char* bad : {"42", "\"nope\"", "not json", ""}) {
    UUID v = u;
    EXPECT_NE(v.UnmarshalJSON(bad), "") << bad;
    EXPECT_EQ(v, u) << bad;
  }
}

}  // namespace
