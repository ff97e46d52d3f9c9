#pragma once

// gRPC side of the cloud clients, for the session code. It pulls in the
// generated stubs, so keep it out of widely included headers (main includes
// cloud/clients.h instead).

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>

#include <chrono>
#include <memory>
#include <string>

#include "cloud/arm_control.grpc.pb.h"
#include "cloud/session_manage.grpc.pb.h"
#include "conf/config.h"
#include "util/context.h"

namespace teleop::cloud {

// A client connection, or the error text that kept it from being made.
struct Connection {
  std::shared_ptr<grpc::Channel> conn;
  std::string err;
};

// The two clients, made once at start-up and handed to every session. The
// stubs are safe to use from several tasks at once.
struct Clients {
  std::shared_ptr<grpc::Channel> armConn;
  std::shared_ptr<arm_control::ArmControlStreamServer::StubInterface> armControlClient;
  std::shared_ptr<grpc::Channel> sessionConn;
  std::shared_ptr<session_manage::SessionManageService::StubInterface> sessionManageClient;
};

// The connection to the arm-control endpoint (TunnelOutter): made on the
// first successful call (TLS when the endpoint is secure, else plaintext),
// cached and returned by every later call. It starts connecting at once.
Connection ConnectTunnel(const conf::GrpcEndpoint& tunnelOutter);

// Fill clients' arm-control or session half; return the error text, empty on
// success (nothing is filled on failure).
std::string InitArmControlStreamServerClient(const conf::GrpcEndpoint& tunnelOutter, Clients* clients);
std::string InitializeSessionManageServiceClient(const conf::GrpcEndpoint& sessionServer, Clients* clients);

// Adds the arm stream's outgoing metadata, "hostname" = robot id, to a call's
// context. Returns the error text, empty on success: a value that is not
// printable ASCII cannot travel as a header and would abort the process
// inside the gRPC library.
std::string GetOutgoingContext(grpc::ClientContext& ctx, const std::string& robot_id);

// A connection to the endpoint, TLS from the CA bundle when it is secure, else
// plaintext; no keepalive and it does not start connecting.
Connection GetGrpcConnection(const conf::GrpcEndpoint& endpoint);
// Waits until the connection is ready for a call; fails at once (as a call
// that does not wait for readiness would) when it cannot connect, when ctx
// fires, and when `deadline` passes first. Returns the error text, empty
// when ready.
std::string WaitForReady(grpc::Channel& conn, const util::Context& ctx, std::chrono::milliseconds deadline);

// Tests only: forgets the cached arm-control connection so that a test can
// create the clients again with another configuration.
void ResetClientsForTest();

}  // namespace teleop::cloud
