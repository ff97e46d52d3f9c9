#include "cloud/clients.h"

namespace teleop::cloud {

// Placeholders until the clients are built: creation cannot fail.
std::string InitArmControlStreamServerClient() { return {}; }
std::string InitializeSessionManageServiceClient() { return {}; }

}  // namespace teleop::cloud
