#pragma once

// The two cloud clients, created once at start-up and shared by every session.
// Creation returns the error text, empty on success. The gRPC side of them is
// cloud/grpc_client.h.

#include <string>

namespace teleop::conf {
struct GrpcEndpoint;
}

namespace teleop::cloud {

struct Clients;

std::string InitArmControlStreamServerClient(const conf::GrpcEndpoint& tunnelOutter, Clients* clients);
std::string InitializeSessionManageServiceClient(const conf::GrpcEndpoint& sessionServer, Clients* clients);

}  // namespace teleop::cloud
