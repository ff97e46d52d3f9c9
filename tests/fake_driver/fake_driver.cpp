/*
 * Runs a loopback TCP peer with two listeners: one streams length-prefixed MainArmStates frames at
 * a set interval, the other reads length-prefixed request frames, records them and answers each
 * from scripted replies. The constructor opens both listeners and an eventfd, then starts one
 * thread per listener. Each thread serves one accepted connection at a time, publishing its fd
 * under mu_ and notifying cv_ so the Wait methods see connects and disconnects. States, replies,
 * recorded requests, fds and stop_ are all guarded by mu_, while a write mutex per socket keeps
 * injected bytes from interleaving with a loop's own writes. The destructor sets stop_, shuts live
 * sockets down and signals the eventfd so both threads leave their blocking calls before they are
 * joined.
 */
#include "fake_driver/fake_driver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace teleop::testing {
namespace {

using robot_ping::MainArmClientRequestType;

// Binding to port 0 lets the kernel pick a free port, which getsockname then reads back into *port
// in host byte order. On any failure the socket is closed before the throw.
int Listen(uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("fake driver: socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    throw std::runtime_error("fake driver: cannot listen on loopback");
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

// Whether the peer has ended the connection (it never sends on the state stream).
bool PeerGone(int fd) {
  // A zero timeout only samples readiness, so the stream loop never blocks here. POLLRDHUP also
  // reports a peer that has only half-closed.
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) return true;
  char c;
  // Readable with no hangup flag: peek one byte without consuming it. Zero means an orderly close
  // and negative means an error; both count as gone.
  return recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

}  // namespace

// Each factory starts from a default FakeReply (no delay, piece 0) and sets only the kind and its
// payload. Delay and pieces are added afterwards with After and InPieces.
FakeReply FakeReply::Message(robot_ping::MainArmRespMsg m) {
  FakeReply r;
  r.kind = Kind::kMessage;
  r.msg = std::move(m);
  return r;
}

FakeReply FakeReply::None() {
  FakeReply r;
  r.kind = Kind::kNone;
  return r;
}

FakeReply FakeReply::Raw(std::string bytes) {
  FakeReply r;
  r.kind = Kind::kRaw;
  r.raw = std::move(bytes);
  return r;
}

FakeDriver::FakeDriver() {
  stream_listen_ = Listen(&stream_port_);
  call_listen_ = Listen(&call_port_);
  // Nonblocking eventfd used only as a wake signal for the polls in Accept and read_exact.
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // The default state is set before the threads start, so the first frame already carries it.
  states_.set_gripsignal(true);
  for (int i = 0; i < 6; ++i) states_.mutable_angle()->add_angle(0);
  // Threads start last, so every member they read is already initialised.
  stream_thread_ = std::thread([this] { StreamLoop(); });
  call_thread_ = std::thread([this] { CallLoop(); });
}

// Order matters: stop_ and shutdown make blocked send and recv return, notify_all ends SleepFor
// and the waits, and the eventfd write wakes poll. Joining comes before closing the listeners, so
// no thread is still using them.
FakeDriver::~FakeDriver() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    if (stream_fd_ >= 0) shutdown(stream_fd_, SHUT_RDWR);
    if (call_fd_ >= 0) shutdown(call_fd_, SHUT_RDWR);
  }
  cv_.notify_all();
  const uint64_t one = 1;
  // The counter is never read back, so the eventfd stays readable and every later poll on it
  // returns at once.
  [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
  stream_thread_.join();
  call_thread_.join();
  close(stream_listen_);
  close(call_listen_);
  close(wake_fd_);
}

// Ports are fixed once the constructor finishes, so no lock is taken.
std::string FakeDriver::StreamAddress() const { return "127.0.0.1:" + std::to_string(stream_port_); }
std::string FakeDriver::CallAddress() const { return "127.0.0.1:" + std::to_string(call_port_); }

// SetReply replaces the standing reply for a type. PushReply appends a one-shot reply, and these
// are consumed first-in first-out before the standing one.
void FakeDriver::SetReply(MainArmClientRequestType type, FakeReply reply) {
  std::lock_guard lock(mu_);
  set_replies_[type] = std::move(reply);
}

void FakeDriver::PushReply(MainArmClientRequestType type, FakeReply reply) {
  std::lock_guard lock(mu_);
  pushed_replies_[type].push_back(std::move(reply));
}

// The request type is echoed back. GetMainArmId gets an id and every other type gets success;
// Reply sends nothing at all for a default ForceFeedback.
robot_ping::MainArmRespMsg FakeDriver::DefaultReply(MainArmClientRequestType type) {
  robot_ping::MainArmRespMsg m;
  m.set_requesttype(type);
  if (type == robot_ping::GetMainArmId) {
    m.set_id("arm-1");
  } else {
    m.set_success(true);
  }
  return m;
}

void FakeDriver::SetStates(const robot_ping::MainArmStates& states) {
  std::lock_guard lock(mu_);
  states_ = states;
}

void FakeDriver::SetStateInterval(std::chrono::milliseconds interval) {
  std::lock_guard lock(mu_);
  interval_ = interval;
}

void FakeDriver::PauseStates(bool paused) {
  std::lock_guard lock(mu_);
  paused_ = paused;
}

uint64_t FakeDriver::StatesSent() const {
  std::lock_guard lock(mu_);
  return states_sent_;
}

// mu_ is held for the whole write so the loop cannot clear and close the fd midway. The lock order
// is mu_ then the write mutex; the loops take a write mutex without holding mu_.
bool FakeDriver::SendStateBytes(std::string_view bytes) {
  std::lock_guard lock(mu_);
  if (stream_fd_ < 0) return false;
  std::lock_guard write_lock(stream_write_mu_);
  return WriteAll(stream_fd_, bytes);
}

bool FakeDriver::SendCallBytes(std::string_view bytes) {
  std::lock_guard lock(mu_);
  if (call_fd_ < 0) return false;
  std::lock_guard write_lock(call_write_mu_);
  return WriteAll(call_fd_, bytes);
}

std::vector<ReceivedRequest> FakeDriver::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

// Returns on timeout too, with whatever has arrived, so the caller must check the size.
std::vector<ReceivedRequest> FakeDriver::WaitForRequests(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
  return requests_;
}

void FakeDriver::ClearRequests() {
  std::lock_guard lock(mu_);
  requests_.clear();
}

bool FakeDriver::WaitConnected(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return stream_fd_ >= 0 && call_fd_ >= 0; });
}

bool FakeDriver::WaitDisconnected(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return stream_fd_ < 0 && call_fd_ < 0; });
}

// Shutdown rather than close: the loop's next read or write fails, and the loop itself clears and
// closes the fd.
void FakeDriver::CloseStream() {
  std::lock_guard lock(mu_);
  if (stream_fd_ >= 0) shutdown(stream_fd_, SHUT_RDWR);
}

void FakeDriver::CloseCall() {
  std::lock_guard lock(mu_);
  if (call_fd_ >= 0) shutdown(call_fd_, SHUT_RDWR);
}

// Big-endian four bytes; for example 300 gives 00 00 01 2C. A negative n passes through as its
// two's-complement bit pattern.
std::string FakeDriver::LengthPrefix(int32_t n) {
  const uint32_t u = static_cast<uint32_t>(n);
  return std::string{static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
                     static_cast<char>(u)};
}

std::string FakeDriver::Frame(const google::protobuf::MessageLite& msg) {
  const std::string body = msg.SerializeAsString();
  return LengthPrefix(static_cast<int32_t>(body.size())) + body;
}

// send may accept only part of the bytes, so it loops. MSG_NOSIGNAL turns a closed peer into an
// error return instead of SIGPIPE. EINTR is retried, while zero, any other error or the
// SO_SNDTIMEO timeout returns false.
bool FakeDriver::WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Waits on cv_ rather than sleeping, so the destructor cuts the wait short. It returns false
// whenever stop_ is set.
bool FakeDriver::SleepFor(std::chrono::milliseconds d) {
  std::unique_lock lock(mu_);
  return !cv_.wait_for(lock, d, [&] { return stop_; });
}

// Blocks until a connection arrives or the eventfd fires; -1 means stopping or a poll failure. A
// failed accept4 is retried.
int FakeDriver::Accept(int listen_fd) {
  for (;;) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // The wake check comes before accept, so stopping wins even when a connection is pending.
    if (fds[1].revents != 0) return -1;
    const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int one = 1;
    // Without Nagle, each frame or reply piece is sent at once instead of being held back to
    // coalesce.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval tv{2, 0};  // a service that stops reading must not hang the driver
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return fd;
  }
}

void FakeDriver::StreamLoop() {
  for (;;) {
    const int fd = Accept(stream_listen_);
    if (fd < 0) return;
    {
      std::lock_guard lock(mu_);
      stream_fd_ = fd;
    }
    cv_.notify_all();
    for (;;) {
      std::string frame;
      std::chrono::milliseconds interval;
      {
        std::lock_guard lock(mu_);
        // The frame is built under mu_ so a concurrent SetStates cannot tear it. The write happens
        // outside mu_, so a slow peer blocks only this loop.
        if (stop_) break;
        if (!paused_) frame = Frame(states_);
        interval = interval_;
      }
      // A serialized state always carries a four-byte prefix, so frame is empty only while paused.
      // A paused loop still sleeps and checks the peer.
      if (!frame.empty()) {
        bool ok;
        {
          std::lock_guard write_lock(stream_write_mu_);
          ok = WriteAll(fd, frame);
        }
        if (!ok) break;
        std::lock_guard lock(mu_);
        ++states_sent_;
      }
      // The peer never sends, so liveness is checked on every tick. A false SleepFor means
      // stopping.
      if (PeerGone(fd) || !SleepFor(interval)) break;
    }
    {
      // The fd is cleared under mu_ before close, so SendStateBytes and CloseStream never touch a
      // closed or reused number.
      std::lock_guard lock(mu_);
      stream_fd_ = -1;
    }
    cv_.notify_all();
    close(fd);
  }
}

void FakeDriver::Reply(int fd, MainArmClientRequestType type) {
  FakeReply reply;
  {
    std::lock_guard lock(mu_);
    // Priority is the pushed reply, then the set reply, then the default. Indexing with [] creates
    // an empty queue for a type seen for the first time.
    auto& pushed = pushed_replies_[type];
    if (!pushed.empty()) {
      reply = std::move(pushed.front());
      pushed.pop_front();
    } else if (auto it = set_replies_.find(type); it != set_replies_.end()) {
      // Copied, not moved, so the set reply serves every later request of this type.
      reply = it->second;
    }
  }
  std::string bytes;
  switch (reply.kind) {
    case FakeReply::Kind::kNone:
      return;
    case FakeReply::Kind::kDefault:
      if (type == robot_ping::ForceFeedback) return;
      bytes = Frame(DefaultReply(type));
      break;
    case FakeReply::Kind::kMessage:
      bytes = Frame(reply.msg);
      break;
    case FakeReply::Kind::kRaw:
      // Raw bytes go out unframed.
      bytes = reply.raw;
      break;
  }
  // The delay comes before the first byte; stopping during it drops the reply.
  if (reply.delay.count() > 0 && !SleepFor(reply.delay)) return;
  // A piece of 0 sends the whole reply at once. For example, 10 bytes with piece 4 are written at
  // offsets 0, 4 and 8 as 4, 4 and 2 bytes, since substr clamps the last piece.
  const size_t piece = reply.piece > 0 ? reply.piece : bytes.size();
  for (size_t at = 0; at < bytes.size(); at += piece) {
    if (at > 0 && reply.gap.count() > 0 && !SleepFor(reply.gap)) return;
    // The lock is taken per piece, so SendCallBytes can slip in between pieces.
    std::lock_guard write_lock(call_write_mu_);
    if (!WriteAll(fd, std::string_view(bytes).substr(at, piece))) return;
  }
}

void FakeDriver::CallLoop() {
  // Fills exactly n bytes. It returns false on peer close, a recv error or an eventfd wake; n of 0
  // returns true without reading.
  const auto read_exact = [this](int fd, size_t n, std::string* out) {
    out->assign(n, '\0');
    size_t got = 0;
    while (got < n) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (fds[1].revents != 0) return false;
      const ssize_t r = recv(fd, out->data() + got, n - got, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      got += static_cast<size_t>(r);
    }
    return true;
  };
  for (;;) {
    const int fd = Accept(call_listen_);
    if (fd < 0) return;
    {
      std::lock_guard lock(mu_);
      call_fd_ = fd;
    }
    cv_.notify_all();
    std::string head, body;
    while (read_exact(fd, 4, &head)) {
      // Big-endian decode, the mirror of LengthPrefix.
      const int32_t n = static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(head[0])) << 24) |
                                             (static_cast<uint32_t>(static_cast<uint8_t>(head[1])) << 16) |
                                             (static_cast<uint32_t>(static_cast<uint8_t>(head[2])) << 8) |
                                             static_cast<uint32_t>(static_cast<uint8_t>(head[3])));
      // A negative length or one over 1 << 24 bytes ends the connection without reading the body.
      if (n < 0 || n > (1 << 24) || !read_exact(fd, static_cast<size_t>(n), &body)) break;
      ReceivedRequest r;
      r.raw = head + body;
      // A frame that fails to parse is still recorded with its raw bytes and answered as UNKNOWN.
      r.decoded = r.msg.ParseFromString(body);
      const auto type = r.decoded ? r.msg.requesttype() : robot_ping::UNKNOWN;
      {
        std::lock_guard lock(mu_);
        // Recorded before replying, so WaitForRequests sees it even when the reply is delayed.
        requests_.push_back(std::move(r));
      }
      cv_.notify_all();
      // Replies run on this thread: the next request is not read until this reply, including its
      // delay and gaps, is fully written.
      Reply(fd, type);
    }
    {
      std::lock_guard lock(mu_);
      call_fd_ = -1;
    }
    cv_.notify_all();
    close(fd);
  }
}

}  // namespace teleop::testing
