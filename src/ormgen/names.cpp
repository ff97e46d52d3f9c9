/*
 * Derives row field names, snake-case column names and plural table names from record and field
 * names by scanning one character at a time. Only ASCII letters and digits are recognised, so any
 * other byte is never a capital, a lower-case letter or a digit.
 */
#include "ormgen/names.h"

namespace teleop::ormgen {

namespace {

bool Lower(char c) { return c >= 'a' && c <= 'z'; }
bool Upper(char c) { return c >= 'A' && c <= 'Z'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }
char ToUpper(char c) { return Lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
char ToLower(char c) { return Upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string RowFieldName(std::string_view s) {
  std::string out;
  size_t i = 0;
  // A leading "_" becomes "X" and is itself dropped: "_id" gives "XId".
  if (!s.empty() && s[0] == '_') {
    out += 'X';
    i = 1;
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    // Only a "_" before a lower-case letter is skipped. Any other "_" falls through and is kept,
    // since ToUpper leaves it as it is: "a_1" gives "A_1".
    if (c == '_' && i + 1 < s.size() && Lower(s[i + 1])) continue;
    // Digits are copied and end the current word, so the next letter is a capital: "bs2x" gives
    // "Bs2X".
    if (Digit(c)) {
      out += c;
      continue;
    }
    // A word starts here: its first letter is a capital, the lower-case run
    // after it is copied as it is.
    out += ToUpper(c);
    while (i + 1 < s.size() && Lower(s[i + 1])) out += s[++i];
  }
  return out;
}

std::string SnakeCase(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (i > 0 && Upper(c)) {
      const bool after_capital = Upper(s[i - 1]);
      const bool before_capital_digit_or_end = i + 1 == s.size() || Upper(s[i + 1]) || Digit(s[i + 1]);
      if (!(after_capital && before_capital_digit_or_end)) out += '_';
    }
    out += ToLower(c);
  }
  return out;
}

std::string TableName(std::string_view record) {
  std::string name = SnakeCase(record);
  // The "data" test runs on the snake-case form, so "SensorData" stays "sensor_data". An empty
  // name stays empty.
  const bool data = name.size() >= 4 && name.compare(name.size() - 4, 4, "data") == 0;
  if (!data && !name.empty() && name.back() != 's') name += 's';
  return name;
}

}  // namespace teleop::ormgen
