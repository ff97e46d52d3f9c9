#pragma once

// The process-wide configuration record: loaded once at start-up, only read
// afterwards. Absent keys read as zero, empty or false.

#include <cstdint>
#include <string>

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

}  // namespace teleop::conf
