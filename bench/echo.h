#pragma once

// The bare transports the relay paths ride on, each as an echo in this
// process: gRPC over TLS (the fake cloud answering a pose-sized request with
// its acknowledgement, reached through the service's own client code and
// channel arguments), a websocket over TLS with per-message compression
// (a Beast server set up as the service's, the test client) and loopback TCP
// (the driver's frames). Each returns round-trip times.

#include <cstddef>
#include <memory>

#include "fake_cloud/fake_cloud.h"
#include "pace.h"
#include "stats.h"

namespace teleop::bench {

class GrpcEcho {
 public:
  explicit GrpcEcho(fake_cloud::FakeCloud& cloud);
  ~GrpcEcho();
  void Run(const Pattern& pattern, size_t n, Samples* rtt);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

class WsEcho {
 public:
  WsEcho();  // the server listens; the client connects
  ~WsEcho();
  void Run(const Pattern& pattern, size_t n, Samples* rtt);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

class TcpEcho {
 public:
  TcpEcho();
  ~TcpEcho();
  void Run(const Pattern& pattern, size_t n, Samples* rtt);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace teleop::bench
