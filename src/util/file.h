#pragma once

#include <string>

namespace teleop::util {

// strerror text starting in lower case, as the service's error texts write it
// ("no such file or directory").
std::string ErrnoText(int err);

// Reads a whole file into *data; returns "open <path>: ..." or
// "read <path>: ...", empty on success.
std::string ReadFile(const std::string& path, std::string* data);

}  // namespace teleop::util
