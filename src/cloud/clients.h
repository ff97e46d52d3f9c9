#pragma once

// The two cloud clients, created once at start-up and shared by every session.
// Creation returns the error text, empty on success.

#include <string>

namespace teleop::cloud {

std::string InitArmControlStreamServerClient();
std::string InitializeSessionManageServiceClient();

}  // namespace teleop::cloud
