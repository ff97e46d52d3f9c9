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
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool ReadFull(int fd, char* p, size_t n) {
  while (n > 0) {
    const ssize_t got = ::read(fd, p, n);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

// Blocking sockets on both ends, as the driver and the service's link use.
struct TcpEcho::Impl {
  int listen_fd = -1;
  int client_fd = -1;
  std::thread server;
  size_t frame_size = 0;

  void Serve() {
    const int fd = ::accept(listen_fd, nullptr, nullptr);
    if (fd < 0) return;
    NoDelay(fd);
    std::string buf(frame_size, '\0');
    while (ReadFull(fd, buf.data(), buf.size()) && ::write(fd, buf.data(), buf.size()) > 0) {
    }
    ::close(fd);
  }
};

TcpEcho::TcpEcho() : impl_(std::make_unique<Impl>()) {
  Impl& i = *impl_;
  i.frame_size = testing::FakeDriver::Frame(DriverState(1)).size();
  i.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(i.listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(i.listen_fd, 1) != 0 ||
      ::getsockname(i.listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("tcp echo: listen failed");
  }
  i.server = std::thread([&i] { i.Serve(); });
  i.client_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(i.client_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    throw std::runtime_error("tcp echo: connect failed");
  }
  NoDelay(i.client_fd);
}

TcpEcho::~TcpEcho() {
  ::shutdown(impl_->client_fd, SHUT_RDWR);
  ::close(impl_->client_fd);
  impl_->server.join();
  ::close(impl_->listen_fd);
}

void TcpEcho::Run(const Pattern& pattern, size_t n, Samples* rtt) {
  Impl& i = *impl_;
  const std::string frame = testing::FakeDriver::Frame(DriverState(1));
  std::string back(frame.size(), '\0');
  const Pacer pacer(pattern.interval);
  for (size_t k = 0; k < kWarmUp + n; ++k) {
    pacer.Wait(k);
    const Clock::time_point sent = Clock::now();
    if (::write(i.client_fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()) ||
        !ReadFull(i.client_fd, back.data(), back.size())) {
      throw std::runtime_error("tcp echo: the connection broke");
    }
    if (k >= kWarmUp) rtt->Add(Clock::now() - sent);
  }
}

}  // namespace teleop::bench
