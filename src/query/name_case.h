#pragma once

#include <re2/re2.h>

namespace teleop::query {

// "(.)([A-Z][a-z]+)": a capitalised word after any character.
const RE2& FirstCapitalPattern();
// "([a-z0-9])([A-Z])": a capital after a lower-case letter or digit.
const RE2& AllCapitalPattern();

// Compiles both; start-up calls it so no request pays for it.
void BuildNameCasePatterns();

}  // namespace teleop::query
