/*
 * Returns two RE2 patterns, each compiled once on first use; BuildNameCasePatterns compiles both
 * early.
 */
#include "query/name_case.h"

namespace teleop::query {

const RE2& FirstCapitalPattern() {
  static const RE2 re("(.)([A-Z][a-z]+)");
  return re;
}

const RE2& AllCapitalPattern() {
  static const RE2 re("([a-z0-9])([A-Z])");
  return re;
}

void BuildNameCasePatterns() {
  FirstCapitalPattern();
  AllCapitalPattern();
}

}  // namespace teleop::query
