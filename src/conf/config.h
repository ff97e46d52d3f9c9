#pragma once

// The process-wide configuration record: loaded once at start-up, only read
// afterwards. Absent keys read as zero, empty or false.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace teleop::conf {

struct ServerConfig {
  std::string RunMode;
  std::string LogLevel;
  std::string ServerHost;
  int64_t HttpPort = 0;
  std::string CertFile;
  std::string KeyFile;
  int64_t AllowDelay = 0;                // ms
  int64_t CheckStateInterval = 0;        // ms
  int64_t HeartBeatSecInterval = 0;      // s
  int64_t SessionHeartbeatInterval = 0;  // s
  int64_t HeartNotRecvAllow = 0;         // s
  int64_t WsHeartInterval = 0;           // s
  int64_t FeedBackSendInterval = 0;      // ms
  int64_t OpenForceFeedBack = 0;         // 0 off, anything else on
  // Web origins the cross-origin check admits.
  std::vector<std::string> AllowOrigins;
};

struct SocketServer {
  std::string StreamPort;  // host:port of the driver's state stream
  std::string CallPort;    // host:port of the driver's call socket
  int64_t ErrTimes = 0;
};

struct RunConfig {
  ServerConfig Server;
  conf::SocketServer SocketServer;
};

struct GrpcEndpoint {
  std::string Url;
  bool IsSecure = false;
};

struct Endpoint {
  GrpcEndpoint Addr;
};

struct EnvsConfig {
  Endpoint ApiServer;
  Endpoint GormServer;
  Endpoint Tunnel;
  Endpoint TunnelOutter;
  Endpoint SessionServer;
};

struct Config {
  conf::RunConfig RunConfig;
  conf::EnvsConfig EnvsConfig;
};

// The one process-wide instance.
Config& Get();

// Where the environment file is looked for; the fallback is read only when the
// first does not exist.
inline constexpr const char* kEnvsConfigPath = "/opt/corvel/envs_config/domain-name.yaml";
inline constexpr const char* kEnvsConfigFallbackPath = "/opt/ros/humble/share/tessary/conf/envs-config.yaml";

// Test-only: when set, these environment variables replace the two paths
// above, so tests need not write under /opt. Deployments never set them.
inline constexpr const char* kTestEnvsConfigEnv = "TELEOP_TEST_ENVS_CONFIG";
inline constexpr const char* kTestEnvsFallbackEnv = "TELEOP_TEST_ENVS_FALLBACK";

// Loads the run configuration from `path` and the environment file into Get(),
// logs the result and refuses periods the sessions cannot run with. Every
// failure ends the process (status 1).
void SetConfig(const std::string& path);

// YAML text into a record: keys spelled as the fields, unknown keys ignored,
// absent or null keys left alone. Returns the error text, empty on success.
std::string ParseRunConfig(std::string_view yaml, RunConfig& out);
std::string ParseEnvsConfig(std::string_view yaml, EnvsConfig& out);

// The whole record as one line, field names with their values.
std::string ConfigText(const Config& config);

// The first period that is zero or negative although the sessions need it
// positive, as "Server.<key>"; empty when all are fine.
std::string BadPeriod(const ServerConfig& server);

}  // namespace teleop::conf
