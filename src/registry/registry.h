#pragma once

#include <string>
#include <vector>

namespace teleop::registry {

// Paths of every protocol file the process registers, in registration order:
// well-known and published definitions, then utils, robot, cloud and query
// toolkit files, each file after the files it imports.
const std::vector<std::string>& ProtocolFiles();

// Builds every protocol file's descriptor from the generated pool. Ends the
// process with an error naming the file when one is missing. Call first thing
// in main.
void RegisterProtocolFiles();

// Same as RegisterProtocolFiles but reports the first missing file instead of
// ending the process; empty when all are there.
std::string TryRegisterProtocolFiles();

}  // namespace teleop::registry
