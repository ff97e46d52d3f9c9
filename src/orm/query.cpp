/*
 * Collects conditions through Where, and Render flattens them into one WHERE text and one
 * positional argument list, copying each ? with its argument in order and expanding a byte-string
 * list argument into one ? per element.
 */
#include "orm/query.h"

#include <string_view>

namespace teleop::orm {

Query& Query::Where(std::string sql, std::vector<Value> args) {
  conditions_.push_back({std::move(sql), std::move(args)});
  return *this;
}

namespace {

// Appends one placeholder per list element. A placeholder already written in
// parentheses, "(?)", keeps them instead of gaining a second pair.
void AppendList(const std::vector<Bytes>& list, bool parenthesised, Query::Sql& out) {
  if (!parenthesised) out.text += '(';
  // An empty list gives "(NULL)", or just "NULL" inside parentheses already written in the
  // condition.
  if (list.empty()) out.text += "NULL";
  for (size_t i = 0; i < list.size(); ++i) {
    out.text += i == 0 ? "?" : ",?";
    out.args.emplace_back(list[i]);
  }
  if (!parenthesised) out.text += ')';
}

}  // namespace

Result<Query::Sql> Query::Render() const {
  Sql out;
  for (size_t c = 0; c < conditions_.size(); ++c) {
    const Condition& cond = conditions_[c];
    if (c > 0) out.text += " AND ";
    out.text += '(';
    size_t arg = 0;
    const std::string_view sql = cond.sql;
    for (size_t i = 0; i < sql.size(); ++i) {
      if (sql[i] != '?') {
        out.text += sql[i];
        continue;
      }
      // Arguments are taken in the order of the ? marks; running out fails the whole render with
      // an empty Sql.
      if (arg >= cond.args.size()) return {{}, "too few arguments for \"" + cond.sql + "\""};
      const Value& v = cond.args[arg++];
      if (const auto* list = std::get_if<std::vector<Bytes>>(&v)) {
        // Example: "id IN (?)" with a two-element list gives "id IN (?,?)", and "id IN ?" gives
        // the same text.
        const bool parenthesised = i > 0 && sql[i - 1] == '(' && i + 1 < sql.size() && sql[i + 1] == ')';
        AppendList(*list, parenthesised, out);
      } else {
        out.text += '?';
        out.args.push_back(v);
      }
    }
    if (arg != cond.args.size()) return {{}, "too many arguments for \"" + cond.sql + "\""};
    out.text += ')';
  }
  return {std::move(out), std::nullopt};
}

}  // namespace teleop::orm
