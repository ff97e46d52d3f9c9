/*
 * Dials TCP addresses and moves bytes over the resulting socket with deadlines and cancellation.
 * Dial resolves the address and tries each result with a non-blocking connect, returning a shared
 * Conn wrapping a blocking socket. Conn::Write sends in non-blocking steps with short polls;
 * BufferedReader keeps its own buffer over the same Conn and blocks in ppoll on the socket and an
 * eventfd, so Interrupt or the deadline can end a read. Conn::Close only shuts the socket down;
 * the descriptor itself is closed when the last shared owner destroys the Conn.
 */
#include "mainarm/conn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "util/file.h"
#include "util/text.h"

namespace teleop::mainarm {
namespace {

using Clock = std::chrono::steady_clock;

using util::ErrnoText;
using util::SplitHostPort;

// IPv4 prints as "host:port", IPv6 as "[host]:port"; any other family prints only "?".
std::string AddrText(const sockaddr* sa) {
  char host[INET6_ADDRSTRLEN] = "?";
  int port = 0;
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    port = ntohs(in->sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    port = ntohs(in6->sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
  }
  return host;
}

// Gives "tcp local->remote" for error texts; if either address cannot be read the text is just
// "tcp".
std::string Describe(int fd) {
  sockaddr_storage local{}, remote{};
  socklen_t llen = sizeof local, rlen = sizeof remote;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &llen) != 0 ||
      getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &rlen) != 0) {
    return "tcp";
  }
  return "tcp " + AddrText(reinterpret_cast<sockaddr*>(&local)) + "->" +
         AddrText(reinterpret_cast<sockaddr*>(&remote));
}

// Non-blocking connect of one address, waiting until the deadline.
int ConnectOne(const addrinfo* ai, Clock::time_point deadline, std::string* error) {
  const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
  if (fd < 0) {
    *error = "socket: " + ErrnoText(errno);
    return -1;
  }
  int rc = connect(fd, ai->ai_addr, ai->ai_addrlen);
  // A non-blocking connect usually returns EINPROGRESS; only other errors fail at once.
  if (rc != 0 && errno != EINPROGRESS) {
    *error = "connect: " + ErrnoText(errno);
    close(fd);
    return -1;
  }
  if (rc != 0) {
    for (;;) {
      // Time left is truncated to whole milliseconds, so under 1 ms left already counts as a
      // timeout.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        *error = "i/o timeout";
        close(fd);
        return -1;
      }
      // Writability means the connect finished, successfully or not; SO_ERROR below tells which.
      pollfd p{fd, POLLOUT, 0};
      rc = poll(&p, 1, static_cast<int>(left));
      if (rc < 0 && errno == EINTR) continue;
      if (rc < 0) {
        *error = "poll: " + ErrnoText(errno);
        close(fd);
        return -1;
      }
      if (rc > 0) break;
    }
    int soerr = 0;
    socklen_t len = sizeof soerr;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
    if (soerr != 0) {
      *error = "connect: " + ErrnoText(soerr);
      close(fd);
      return -1;
    }
  }
  // The socket goes back to blocking mode; Write then uses MSG_DONTWAIT per call instead.
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // small frames go out at once
  return fd;
}

}  // namespace

Conn::Conn(int fd) : fd_(fd), description_(Describe(fd)) {}

Conn::~Conn() { close(fd_); }

std::shared_ptr<Conn> Conn::Dial(const std::string& address, std::chrono::milliseconds timeout,
                                 std::string* error) {
  const auto deadline = Clock::now() + timeout;
  std::string host, port;
  if (!SplitHostPort(address, &host, &port)) {
    *error = "dial tcp: address " + address + ": missing port in address";
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  // An empty host passes nullptr, which getaddrinfo resolves to a local address; AI_NUMERICSERV
  // makes a port name fail instead of being looked up.
  const int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &list);
  if (rc != 0) {
    *error = "dial tcp: lookup " + host + ": " +
             (rc == EAI_NONAME ? "no such host" : util::LowerFirst(gai_strerror(rc)));
    return nullptr;
  }
  std::string last;
  // All addresses share one deadline, so a slow first address leaves less time for the rest; only
  // the last failure is reported, prefixed with its address.
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    const int fd = ConnectOne(ai, deadline, &last);
    if (fd >= 0) {
      freeaddrinfo(list);
      return std::make_shared<Conn>(fd);
    }
    last = "dial tcp " + AddrText(ai->ai_addr) + ": " + last;
    if (Clock::now() >= deadline) break;
  }
  freeaddrinfo(list);
  *error = last.empty() ? "dial tcp " + address + ": no address" : last;
  return nullptr;
}

std::string Conn::Write(std::string_view data, const util::Context* ctx,
                        std::optional<Clock::time_point> deadline) {
  if (closed()) return "write " + description_ + ": use of closed network connection";
  // A full send buffer is waited out in short polls, so a cancellation ends
  // the write without a wake-up descriptor of its own.
  constexpr int kPollMs = 20;
  const size_t size = data.size();
  // write_cut_ is set only when part of the data already went out, i.e. the stream now holds a
  // partial write: sending 40 of 100 bytes and then being cancelled sets it, failing before any
  // byte does not.
  const auto fail = [&](const std::string& why) {
    if (data.size() != size) write_cut_.store(true);
    return "write " + description_ + ": " + why;
  };
  while (!data.empty()) {
    if (ctx != nullptr && ctx->Done()) return fail("operation was canceled");
    // MSG_DONTWAIT makes a full send buffer return EAGAIN instead of blocking, so the cancellation
    // check above runs at least every poll interval.
    const ssize_t n = send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        int wait = kPollMs;
        if (deadline) {
          // Rounded up, so 0.3 ms left waits 1 ms instead of reporting a timeout early; the wait
          // never exceeds kPollMs.
          const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
          if (left <= 0) return fail("i/o timeout");
          wait = static_cast<int>(std::min<int64_t>(wait, left));
        }
        pollfd p{fd_, POLLOUT, 0};
        poll(&p, 1, wait);
        continue;
      }
      return fail(ErrnoText(errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return "";
}

// shutdown rather than close keeps the descriptor number valid, so a reader blocked in ppoll or
// recv on it wakes and sees end of stream instead of a reused number; only the first call acts.
void Conn::Close() {
  std::lock_guard lock(mu_);
  if (closed_) return;
  closed_ = true;
  shutdown(fd_, SHUT_RDWR);
}

bool Conn::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

// The buffer holds at least 16 bytes; the eventfd is what Interrupt signals to end a blocked Fill.
BufferedReader::BufferedReader(std::shared_ptr<Conn> conn, size_t size)
    : conn_(std::move(conn)),
      buf_(std::max<size_t>(size, 16)),
      wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

BufferedReader::~BufferedReader() {
  if (wake_fd_ >= 0) close(wake_fd_);
}

void BufferedReader::SetDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
  deadline_ = deadline;
}

// Adding 1 to the eventfd counter makes it readable, which Fill reports as kInterrupted; the write
// result is ignored.
void BufferedReader::Interrupt() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
}

// The view points into buf_ and is valid only until the next Fill or Discard; n must not exceed
// what Fill made available.
std::string_view BufferedReader::Peek(size_t n) const { return std::string_view(buf_.data() + start_, n); }

// Resetting to the front once everything is consumed lets the next Fill use the whole buffer
// without copying.
void BufferedReader::Discard(size_t n) {
  start_ += n;
  if (start_ == end_) start_ = end_ = 0;
}

bool BufferedReader::Ready() const {
  if (Buffered() > 0) return true;
  pollfd p{conn_->fd(), POLLIN, 0};
  // A zero-timeout poll; any returned event counts, errors and hang-ups included, since a read
  // would then not block.
  return poll(&p, 1, 0) == 1 && p.revents != 0;
}

ReadError BufferedReader::Fill(size_t n) {
  const auto fail = [this](ReadErr kind, const std::string& why) {
    return ReadError{kind, "read " + conn_->description() + ": " + why};
  };
  while (Buffered() < n) {
    // Compacts when the room from start_ to the end cannot hold n bytes: with a 16-byte buffer,
    // start_ 10, end_ 14 and n 8, the 4 unread bytes move to the front, leaving room for 12 more.
    // The buffer grows only when n exceeds its whole size.
    if (buf_.size() - start_ < n) {  // make room for the whole of n
      std::copy(buf_.begin() + static_cast<std::ptrdiff_t>(start_),
                buf_.begin() + static_cast<std::ptrdiff_t>(end_), buf_.begin());
      end_ -= start_;
      start_ = 0;
      if (buf_.size() < n) buf_.resize(n);
    }
    pollfd fds[2] = {{conn_->fd(), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    timespec ts{};
    timespec* tsp = nullptr;
    if (deadline_) {
      // Past the deadline the poll still takes what has already arrived.
      const auto left = std::max<int64_t>(
          0, std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline_ - Clock::now()).count());
      ts.tv_sec = static_cast<time_t>(left / 1000000000);
      ts.tv_nsec = static_cast<long>(left % 1000000000);
      tsp = &ts;
    }
    const int rc = ppoll(fds, 2, tsp, nullptr);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return fail(ReadErr::kIo, ErrnoText(errno));
    }
    // The interrupt is checked before the socket, so it wins even when data is waiting.
    if (fds[1].revents != 0) return ReadError{ReadErr::kInterrupted, "read interrupted"};
    // A zero result with time still left is spurious and polled again; only a passed deadline
    // reports a timeout.
    if (rc == 0) {
      if (deadline_ && Clock::now() >= *deadline_) return fail(ReadErr::kTimeout, "i/o timeout");
      continue;
    }
    const ssize_t got = recv(conn_->fd(), buf_.data() + end_, buf_.size() - end_, 0);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      if (conn_->closed()) return fail(ReadErr::kClosed, "use of closed network connection");
      return fail(ReadErr::kIo, ErrnoText(errno));
    }
    // A zero-byte recv after Close is reported as a closed connection, not as the peer's end of
    // stream.
    if (got == 0) {
      if (conn_->closed()) return fail(ReadErr::kClosed, "use of closed network connection");
      return ReadError{ReadErr::kEof, "EOF"};
    }
    end_ += static_cast<size_t>(got);
  }
  return {};
}

}  // namespace teleop::mainarm
