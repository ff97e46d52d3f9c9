#pragma once

// UUID text to its 16 bytes, in the forms the page may send:
// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", the same in braces or after
// "urn:uuid:", and 32 hex digits without dashes.

#include <string>
#include <string_view>

namespace teleop::util {

// Returns the error text, empty on success (then *bytes holds 16 bytes).
std::string ParseUuid(std::string_view text, std::string* bytes);

}  // namespace teleop::util
