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

class Echo {
 public:
  virtual ~Echo() = default;
  // n round trips after the warm-up, sent in the pattern.
  virtual void Run(const Pattern& pattern, size_t n, Samples* rtt) = 0;
};

std::unique_ptr<Echo> NewGrpcEcho(fake_cloud::FakeCloud& cloud);
std::unique_ptr<Echo> NewWsEcho();  // the server listens; the client connects
std::unique_ptr<Echo> NewTcpEcho();

}  // namespace teleop::bench
