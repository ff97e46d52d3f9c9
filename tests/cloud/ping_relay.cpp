/*
 * Relays loopback TCP connections to an upstream port and timestamps HTTP/2 PINGs sent by the
 * client. Accept runs on its own thread. For each client it opens an upstream socket and starts
 * two Pump threads, one per direction. Only the client-to-server pump feeds Parse, which skips the
 * 24-byte preface and then walks whole frames, recording non-ACK PINGs under mu_. The destructor
 * first shuts the listening socket down to end Accept, then shuts every relay socket down so
 * blocked reads return, and then joins the pumps.
 */
#include "ping_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace teleop::cloud::testing {
namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return addr;
}

constexpr size_t kPrefaceSize = 24;  // "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"
constexpr size_t kFrameHeaderSize = 9;
constexpr unsigned char kPingType = 0x6;
constexpr unsigned char kAckFlag = 0x1;

}  // namespace

// Binding port 0 lets the OS choose a port, which getsockname then reads back into port_.
PingRelay::PingRelay(int upstream_port) : upstream_port_(upstream_port) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = Loopback(0);
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 8) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error(std::string("relay: ") + std::strerror(errno));
  }
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

PingRelay::~PingRelay() {
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> pumps;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Shutting the sockets down makes each pump's read return 0 or fail, so every pump thread
    // exits.
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    pumps.swap(pumps_);
  }
  for (std::thread& t : pumps) t.join();
  for (int fd : fds_) ::close(fd);
}

std::vector<std::chrono::steady_clock::time_point> PingRelay::Pings() const {
  std::lock_guard<std::mutex> lock(mu_);
  return pings_;
}

void PingRelay::Accept() {
  while (!stopping_) {
    int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      // Only EINTR is retried. Any other failure, including the one caused by the destructor's
      // shutdown, ends the loop.
      if (errno == EINTR) continue;
      return;
    }
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = Loopback(upstream_port_);
    // If the upstream cannot be reached, the client socket is closed at once and no pumps are
    // started.
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(client);
      if (server >= 0) ::close(server);
      continue;
    }
    ++connections_;
    std::lock_guard<std::mutex> lock(mu_);
    fds_.push_back(client);
    fds_.push_back(server);
    pumps_.emplace_back([this, client, server] { Pump(client, server, true); });
    pumps_.emplace_back([this, client, server] { Pump(server, client, false); });
  }
}

void PingRelay::Pump(int from, int to, bool client_side) {
  std::string buf;
  bool preface_seen = false;
  char chunk[16384];
  for (;;) {
    ssize_t n = ::read(from, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (client_side) {
      buf.append(chunk, static_cast<size_t>(n));
      // buf keeps any partial frame across reads, so a frame split over two reads is still parsed.
      Parse(buf, preface_seen);
    }
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(to, chunk + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        // Setting n to -1 marks the write failure so the outer loop ends as well.
        n = -1;
        break;
      }
      off += w;
    }
    if (n < 0) break;
  }
  ::shutdown(to, SHUT_WR);
}

void PingRelay::Parse(std::string& buf, bool& preface_seen) {
  if (!preface_seen) {
    if (buf.size() < kPrefaceSize) return;
    buf.erase(0, kPrefaceSize);
    preface_seen = true;
  }
  while (buf.size() >= kFrameHeaderSize) {
    const auto* b = reinterpret_cast<const unsigned char*>(buf.data());
    // The frame length is the first three bytes, big-endian: bytes 00 00 08 give 8, and the whole
    // frame then takes 9 + 8 = 17 bytes.
    size_t length = (size_t{b[0]} << 16) | (size_t{b[1]} << 8) | size_t{b[2]};
    if (buf.size() < kFrameHeaderSize + length) return;
    // Byte 3 is the frame type and byte 4 the flags. A PING with ACK set is a reply, so it is not
    // counted.
    if (b[3] == kPingType && (b[4] & kAckFlag) == 0) {
      std::lock_guard<std::mutex> lock(mu_);
      pings_.push_back(std::chrono::steady_clock::now());
    }
    buf.erase(0, kFrameHeaderSize + length);
  }
}

}  // namespace teleop::cloud::testing
