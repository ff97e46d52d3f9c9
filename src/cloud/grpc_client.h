#pragma once

// gRPC side of the cloud clients, for the session code. It pulls in the
// generated stubs, so keep it out of widely included headers (main includes
// cloud/clients.h instead).

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>

#include <memory>
#include <string>

#include "cloud/arm_control.grpc.pb.h"
#include "cloud/session_manage.grpc.pb.h"
#include "conf/config.h"

namespace teleop::cloud {

// A client connection, or the error text that kept it from being made.
struct Connection {
  std::shared_ptr<grpc::Channel> conn;
  std::string err;
};

// The connection to TunnelOutter: made on the first successful call (TLS when
// the endpoint is secure, else plaintext), cached and returned by every later
// call. It starts connecting at once.
Connection ConnectTunnel();

// The process-wide stubs made at start-up; null until their Init function
// succeeded. Safe to use from several tasks at once.
arm_control::ArmControlStreamServer::StubInterface* armControlClient();
session_manage::SessionManageService::StubInterface* sessionManageClient();

// Adds the arm stream's outgoing metadata, "hostname" = robot id, to a call's
// context. Returns the error text, empty on success: a value that is not
// printable ASCII cannot travel as a header and would abort the process
// inside the gRPC library.
std::string GetOutgoingContext(grpc::ClientContext& ctx, const std::string& robot_id);

// A connection to the endpoint, TLS from the CA bundle when it is secure, else
// plaintext; no keepalive and it does not start connecting.
Connection GetGrpcConnection(const conf::GrpcEndpoint& endpoint);
// Same security choice with the clients' keepalive settings; returns only once
// the connection is established (no time-out).
Connection GetGrpcConnectionWithKeepalive(const conf::GrpcEndpoint& endpoint);

// Tests only: forgets the cached connection and both stubs so that a test can
// create the clients again with another configuration.
void ResetClientsForTest();

}  // namespace teleop::cloud
