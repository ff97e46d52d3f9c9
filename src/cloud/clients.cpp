#include "cloud/clients.h"

#include <grpc/grpc.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "cloud/grpc_client.h"
#include "cloud/stream.h"
#include "conf/config.h"
#include "log/format.h"
#include "log/log.h"
#include "util/file.h"
#include "util/thread.h"

namespace teleop::cloud {
namespace {

constexpr const char* kCaBundle = "/etc/ssl/certs/ca-certificates.crt";

// Test-only override of the CA bundle path, so tests can trust their own CA.
// Production never sets it.
constexpr const char* kTestCaBundleEnv = "TELEOP_TEST_CA_BUNDLE";

std::mutex tunnel_mu;
std::shared_ptr<grpc::Channel> tunnelConn;

std::string CaBundlePath() {
  const char* path = std::getenv(kTestCaBundleEnv);
  return path != nullptr ? path : kCaBundle;
}

// Reads the CA bundle into *pem; returns the error text, empty on success.
std::string ReadCaBundle(std::string* pem) {
  std::string data;
  if (std::string err = util::ReadFile(CaBundlePath(), &data); !err.empty()) return err;
  // gRPC takes empty roots to mean its own built-in roots; a bundle without a
  // certificate must not silently trust those instead.
  if (data.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    return "credentials: failed to append certificates";
  }
  *pem = std::move(data);
  return {};
}

std::shared_ptr<grpc::ChannelCredentials> TlsCredentials(std::string roots) {
  grpc::SslCredentialsOptions options;
  options.pem_root_certs = std::move(roots);
  return grpc::SslCredentials(options);
}

// A ping after 10 s without activity (the shortest interval the cloud side
// tolerates), 1 s to answer it, also while no call is active. The core's own
// limit on pings without data is lifted, else an idle channel stops pinging
// after two.
void SetKeepalive(grpc::ChannelArguments& args) {
  args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, 10000);
  args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 1000);
  args.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  args.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
}

// Creates the channel without connecting. A target the library rejects gives
// a channel that fails every call and is in TRANSIENT_FAILURE from the start
// (a usable one starts IDLE); that is reported as an error.
Connection NewChannel(const std::string& target, const std::shared_ptr<grpc::ChannelCredentials>& creds,
                      const grpc::ChannelArguments& args) {
  std::shared_ptr<grpc::Channel> conn = grpc::CreateCustomChannel(target, creds, args);
  if (conn == nullptr || conn->GetState(false) == GRPC_CHANNEL_TRANSIENT_FAILURE) {
    return {nullptr, Sprintf("the target uri is not valid: %s", target)};
  }
  return {conn, {}};
}

// The synchronous API reads a connection only while a call of this process
// waits on gRPC, and the library's backup poller looks at idle connections
// every 5 s: between sessions a keepalive answer is then read later than the
// 1 s a ping allows, the connection is dropped, and its re-making stalls the
// same way, so the next session's first call fails as unavailable. One thread
// that always waits on the channel's state keeps the connections read.
void KeepPolled(std::shared_ptr<grpc::Channel> conn) {
  util::Go("cloud channel poller", nullptr, [conn] {
    for (;;) {
      conn->WaitForStateChange(conn->GetState(false),
                               std::chrono::system_clock::now() + std::chrono::seconds(1));
    }
  }).detach();
}

// Credentials by the endpoint's IsSecure; the error text is the wrapped CA error.
std::string EndpointCredentials(const conf::GrpcEndpoint& endpoint,
                                std::shared_ptr<grpc::ChannelCredentials>* creds) {
  if (!endpoint.IsSecure) {
    *creds = grpc::InsecureChannelCredentials();
    return {};
  }
  std::string roots;
  if (std::string err = ReadCaBundle(&roots); !err.empty()) {
    return Sprintf("unable to load ca-certificates: %w", err);
  }
  *creds = TlsCredentials(std::move(roots));
  return {};
}

bool IsHeaderValue(const std::string& value) {
  for (unsigned char c : value) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

}  // namespace

Connection ConnectTunnel(const conf::GrpcEndpoint& endpoint) {
  std::lock_guard<std::mutex> lock(tunnel_mu);
  if (tunnelConn != nullptr) return {tunnelConn, {}};
  std::shared_ptr<grpc::ChannelCredentials> creds;
  if (std::string err = EndpointCredentials(endpoint, &creds); !err.empty()) return {nullptr, err};
  grpc::ChannelArguments args;
  SetKeepalive(args);
  Connection c = NewChannel(endpoint.Url, creds, args);
  if (!c.err.empty()) return c;
  tunnelConn = c.conn;
  tunnelConn->GetState(true);
  KeepPolled(tunnelConn);
  return c;
}

std::string InitArmControlStreamServerClient(const conf::GrpcEndpoint& tunnelOutter, Clients* clients) {
  Connection c = ConnectTunnel(tunnelOutter);
  if (!c.err.empty()) return c.err;
  clients->armConn = c.conn;
  clients->armControlClient = arm_control::ArmControlStreamServer::NewStub(c.conn);
  return {};
}

std::string InitializeSessionManageServiceClient(const conf::GrpcEndpoint& endpoint, Clients* clients) {
  // Always TLS: the endpoint's IsSecure is not looked at.
  std::string roots;
  if (std::string err = ReadCaBundle(&roots); !err.empty()) {
    log::Errorf("net.crt err: %v", err);
    return err;
  }
  grpc::ChannelArguments args;
  SetKeepalive(args);
  Connection c = NewChannel(endpoint.Url, TlsCredentials(std::move(roots)), args);
  if (!c.err.empty()) {
    log::Errorf("net.Connect err: %v", c.err);
    return c.err;
  }
  c.conn->GetState(true);
  KeepPolled(c.conn);
  clients->sessionConn = c.conn;
  clients->sessionManageClient = session_manage::SessionManageService::NewStub(c.conn);
  return {};
}

std::string GetOutgoingContext(grpc::ClientContext& ctx, const std::string& robot_id) {
  if (!IsHeaderValue(robot_id)) {
    return "header key \"hostname\" contains value with non-printable ASCII characters";
  }
  ctx.AddMetadata("hostname", robot_id);
  return {};
}

Connection GetGrpcConnection(const conf::GrpcEndpoint& endpoint) {
  std::shared_ptr<grpc::ChannelCredentials> creds;
  if (std::string err = EndpointCredentials(endpoint, &creds); !err.empty()) return {nullptr, err};
  Connection c = NewChannel(endpoint.Url, creds, grpc::ChannelArguments());
  if (!c.err.empty()) c.err = Sprintf("failed to dial gRPC server: %w", c.err);
  return c;
}

std::string StatusText(const grpc::Status& status) {
  static const char* const kNames[] = {
      "OK",       "Canceled",       "Unknown",          "InvalidArgument",   "DeadlineExceeded",
      "NotFound", "AlreadyExists",  "PermissionDenied", "ResourceExhausted", "FailedPrecondition",
      "Aborted",  "OutOfRange",     "Unimplemented",    "Internal",          "Unavailable",
      "DataLoss", "Unauthenticated"};
  const int code = static_cast<int>(status.error_code());
  const std::string name = code >= 0 && code <= 16 ? kNames[code] : "Code(" + std::to_string(code) + ")";
  return "rpc error: code = " + name + " desc = " + status.error_message();
}

std::string RecvEndText(const grpc::Status& status) { return status.ok() ? "EOF" : StatusText(status); }

std::string WaitForReady(grpc::Channel& conn, const util::Context& ctx, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    const grpc_connectivity_state state = conn.GetState(true);
    if (state == GRPC_CHANNEL_READY) return {};
    if (state == GRPC_CHANNEL_TRANSIENT_FAILURE || state == GRPC_CHANNEL_SHUTDOWN) {
      return "rpc error: code = Unavailable desc = connection error";
    }
    if (ctx.Done()) return "rpc error: code = Canceled desc = context canceled";
    if (std::chrono::steady_clock::now() >= end) {
      return "rpc error: code = DeadlineExceeded desc = context deadline exceeded";
    }
    conn.WaitForStateChange(state, std::chrono::system_clock::now() + std::chrono::milliseconds(50));
  }
}

void ResetClientsForTest() {
  std::lock_guard<std::mutex> lock(tunnel_mu);
  tunnelConn.reset();
}

}  // namespace teleop::cloud
