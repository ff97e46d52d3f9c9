#pragma once

// A loopback TCP relay in front of a plaintext gRPC server that counts the
// HTTP/2 PING frames (type 0x6 without the ACK flag) its clients send.

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace teleop::cloud::testing {

class PingRelay {
 public:
  explicit PingRelay(int upstream_port);
  ~PingRelay();
  PingRelay(const PingRelay&) = delete;
  PingRelay& operator=(const PingRelay&) = delete;

  int port() const { return port_; }
  int connections() const { return connections_.load(); }
  // Times at which client PINGs passed through, oldest first.
  std::vector<std::chrono::steady_clock::time_point> Pings() const;

 private:
  void Accept();
  void Pump(int from, int to, bool client_side);
  void Parse(std::string& buf, bool& preface_seen);

  int upstream_port_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::vector<int> fds_;
  std::vector<std::thread> pumps_;
  std::vector<std::chrono::steady_clock::time_point> pings_;
};

}  // namespace teleop::cloud::testing
