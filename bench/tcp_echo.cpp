/*
 * Measures round trips over a loopback TCP connection. The constructor binds a port the kernel
 * chooses, starts a server thread that echoes fixed-size frames and connects a client to it. Run
 * paces writes of a driver-state frame and times each one until the full echo has been read back.
 * The server's frame size is fixed at construction from the same frame Run sends, so both ends
 * read the same number of bytes, and warm-up rounds run without being recorded.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "echo.h"
#include "fake_driver/fake_driver.h"
#include "sample_messages.h"

namespace teleop::bench {
namespace {

void NoDelay(int fd) {
  int one = 1;
  // Disables Nagle batching so that each small frame goes out at once; the result is not checked.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Loops because read can return part of the request; returns false on end of stream (0) or on
// error.
bool ReadFull(int fd, char* p, size_t n) {
  while (n > 0) {
    const ssize_t got = ::read(fd, p, n);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// Blocking sockets on both ends, as the driver and the service's link use.
class TcpEcho final : public Echo {
 public:
  TcpEcho() {
    frame_size_ = testing::FakeDriver::Frame(DriverState(1)).size();
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port 0 lets the kernel pick one, and getsockname writes the chosen port back into addr for
    // connect.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 1) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("tcp echo: listen failed");
    }
    // With a backlog of 1, connect can complete even before the thread reaches accept.
    server_ = std::thread([this] { Serve(); });
    client_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(client_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      throw std::runtime_error("tcp echo: connect failed");
    }
    NoDelay(client_fd_);
  }

  // Shutting down the client gives the server end of stream, so its loop ends and join returns.
  ~TcpEcho() override {
    ::shutdown(client_fd_, SHUT_RDWR);
    ::close(client_fd_);
    server_.join();
    ::close(listen_fd_);
  }

  void Run(const Pattern& pattern, size_t n, Samples* rtt) override {
    const std::string frame = testing::FakeDriver::Frame(DriverState(1));
    std::string back(frame.size(), '\0');
    const Pacer pacer(pattern.interval);
    for (size_t k = 0; k < kWarmUp + n; ++k) {
      // The send time is taken after the pacing wait, so the wait is not counted in the round
      // trip.
      pacer.Wait(k);
      const Clock::time_point sent = Clock::now();
      if (::write(client_fd_, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()) ||
          !ReadFull(client_fd_, back.data(), back.size())) {
        throw std::runtime_error("tcp echo: the connection broke");
      }
      // The first kWarmUp rounds are sent but not recorded.
      if (k >= kWarmUp) rtt->Add(Clock::now() - sent);
    }
  }

 private:
  void Serve() {
    const int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) return;
    NoDelay(fd);
    std::string buf(frame_size_, '\0');
    // Echoes frame by frame until a read or a write fails, then closes the connection.
    while (ReadFull(fd, buf.data(), buf.size()) && ::write(fd, buf.data(), buf.size()) > 0) {
    }
    ::close(fd);
  }

  int listen_fd_ = -1;
  int client_fd_ = -1;
  std::thread server_;
  size_t frame_size_ = 0;
};

}  // namespace

std::unique_ptr<Echo> NewTcpEcho() { return std::make_unique<TcpEcho>(); }

}  // namespace teleop::bench
