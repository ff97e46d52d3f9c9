#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>  // before asio: Boost 1.74 headers miss it under C++20

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>

#include "http/beast_conn.h"
#include "util/text.h"

namespace teleop::http::detail {
namespace {

using util::EqualFold;

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace bhttp = beast::http;

constexpr const char* kClosedText = "use of closed network connection";
constexpr size_t kMaxFieldSize = 65000;
constexpr const char* kTooLongText = "websocket: read limit exceeded";
constexpr const char* kPeerClosedText = "EOF";
// Bytes written to a websocket that the kernel may hold unsent. The kernel
// would otherwise let the unsent part grow to megabytes for a peer that stops
// reading, and a write would block (and meet its time-out) only minutes
// later; in-flight bytes stay bounded by the peer's window as always.
constexpr int kUnsentLimit = 64 << 10;

// What poll reports of a connection that has ended.
constexpr short kEnded = POLLRDHUP | POLLHUP | POLLERR | POLLNVAL;

// All operations run on the stream's strand; the blocking calls below post
// there and wait for the outcome.
class BeastWebSocket final : public WebSocket, public std::enable_shared_from_this<BeastWebSocket> {
 public:
  explicit BeastWebSocket(TlsStream&& stream)
      : ws_(std::move(stream)), timer_(ws_.get_executor()), write_timer_(ws_.get_executor()) {}

  websocket::stream<TlsStream>& stream() { return ws_; }

  ReadResult Read(std::chrono::milliseconds timeout) override {
    auto done = std::make_shared<std::promise<ReadResult>>();
    auto result = done->get_future();
    net::post(ws_.get_executor(), [self = shared_from_this(), done, timeout] {
      if (self->closed_) {
        done->set_value({{}, false, kClosedText});
        return;
      }
      if (std::string gone = self->PeerGone(); !gone.empty()) {
        self->CloseNow();
        done->set_value({{}, false, std::move(gone)});
        return;
      }
      self->read_buf_.clear();
      self->timed_out_ = false;
      self->reading_ = true;
      const uint64_t seq = ++self->read_seq_;
      self->timer_.expires_after(timeout);
      self->timer_.async_wait([self, seq](beast::error_code ec) {
        // A deadline whose read has already finished must not fire.
        if (ec || !self->reading_ || seq != self->read_seq_) return;
        self->timed_out_ = true;
        self->CloseNow();
      });
      self->ReadMore(std::move(done));
    });
    return result.get();
  }

  std::string Write(std::string_view text) override { return DoWrite(text, std::nullopt); }

  std::string WriteFor(std::string_view text, std::chrono::milliseconds timeout) override {
    return DoWrite(text, timeout);
  }

  void Close() override {
    net::post(ws_.get_executor(), [self = shared_from_this()] { self->CloseNow(); });
  }

  std::string AwaitGone(const util::Context& stop) override {
    // A duplicate of the socket: the number polled stays this connection's
    // even when the stream closes its own descriptor meanwhile.
    auto duplicate = std::make_shared<std::promise<int>>();
    auto got = duplicate->get_future();
    net::post(ws_.get_executor(), [self = shared_from_this(), duplicate] {
      const int fd = beast::get_lowest_layer(self->ws_).socket().native_handle();
      duplicate->set_value(self->closed_ ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    });
    const int fd = got.get();
    if (fd < 0) return kClosedText;
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
      ::close(fd);
      return std::strerror(errno);
    }
    std::string why;
    {
      const util::CancelCallback on_stop(stop, [wake] {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
      });
      for (;;) {
        pollfd p[2] = {{fd, POLLRDHUP, 0}, {wake, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
          if (errno == EINTR) continue;
          why = std::strerror(errno);
          break;
        }
        if (p[1].revents != 0) break;
        if ((p[0].revents & kEnded) != 0) {
          // The socket's error itself is left for the reader: taking it
          // here would clear it.
          why = dropped_.load()                 ? kClosedText
                : (p[0].revents & POLLERR) != 0 ? "connection reset or failed"
                                                : kPeerClosedText;
          break;
        }
      }
    }
    ::close(wake);
    ::close(fd);
    return why;
  }

 private:
  std::string DoWrite(std::string_view text, std::optional<std::chrono::milliseconds> timeout) {
    std::lock_guard<std::mutex> lock(write_mu_);  // one message at a time
    auto done = std::make_shared<std::promise<std::string>>();
    auto result = done->get_future();
    auto message = std::make_shared<std::string>(text);
    net::post(ws_.get_executor(), [self = shared_from_this(), done, message, timeout] {
      if (self->closed_) {
        done->set_value(kClosedText);
        return;
      }
      const uint64_t seq = ++self->write_seq_;
      self->writing_ = true;
      self->write_timed_out_ = false;
      if (timeout) {
        self->write_timer_.expires_after(*timeout);
        self->write_timer_.async_wait([self, seq](beast::error_code ec) {
          if (ec || !self->writing_ || seq != self->write_seq_) return;
          self->write_timed_out_ = true;
          self->CloseNow();
        });
      }
      self->ws_.text(true);
      self->ws_.async_write(net::buffer(*message), [self, done, message](beast::error_code ec, size_t) {
        self->writing_ = false;
        self->write_timer_.cancel();
        done->set_value(!ec                      ? std::string()
                        : self->write_timed_out_ ? "i/o timeout"
                        : self->closed_          ? kClosedText
                                                 : ec.message());
      });
    });
    return result.get();
  }

  // On the strand: reads the message on in pieces, so that one past the
  // limit is never held whole (nor inflated whole when compressed). Such a
  // message drops the connection at once, without a closing handshake the
  // peer could leave hanging.
  void ReadMore(std::shared_ptr<std::promise<ReadResult>> done) {
    const size_t room = kMaxMessage + 1 - read_buf_.size();
    ws_.async_read_some(read_buf_, room, [self = shared_from_this(), done](beast::error_code ec, size_t) {
      const bool too_long = !ec && self->read_buf_.size() > kMaxMessage;
      if (!ec && !too_long && !self->ws_.is_message_done()) return self->ReadMore(done);
      self->reading_ = false;
      self->timer_.cancel();
      ReadResult r;
      if (too_long) {
        self->CloseNow();
        r.error = kTooLongText;
      } else if (ec) {
        r.error = self->timed_out_ ? "i/o timeout" : self->closed_ ? kClosedText : ec.message();
      } else {
        r.data = beast::buffers_to_string(self->read_buf_.data());
        r.binary = !self->ws_.got_text();
      }
      done->set_value(std::move(r));
    });
  }

  // On the strand: why the peer's connection has ended (closed or reset), or
  // empty while it has not. Messages it sent before may still wait to be
  // read; a peer that has left waits for none of their outcomes, so they are
  // not read at all.
  std::string PeerGone() {
    const int fd = beast::get_lowest_layer(ws_).socket().native_handle();
    pollfd p{fd, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) != 1 || (p.revents & kEnded) == 0) return {};
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err != 0) {
      return beast::error_code(err, boost::system::system_category()).message();
    }
    return kPeerClosedText;
  }

  // On the strand: drops the connection; pending operations end with an error.
  void CloseNow() {
    if (closed_) return;
    closed_ = true;
    dropped_.store(true);
    timer_.cancel();
    write_timer_.cancel();
    beast::error_code ec;
    auto& socket = beast::get_lowest_layer(ws_).socket();
    socket.shutdown(net::ip::tcp::socket::shutdown_both, ec);
    socket.close(ec);
  }

  websocket::stream<TlsStream> ws_;
  net::steady_timer timer_;
  beast::flat_buffer read_buf_;
  bool closed_ = false;
  std::atomic<bool> dropped_{false};  // closed_, for threads off the strand
  bool reading_ = false;
  bool timed_out_ = false;
  uint64_t read_seq_ = 0;
  net::steady_timer write_timer_;
  bool writing_ = false;
  bool write_timed_out_ = false;
  uint64_t write_seq_ = 0;
  std::mutex write_mu_;
};

// Whether any line of the header, read as a comma-separated list, holds the token.
bool HasToken(const Context& c, std::string_view name, std::string_view token) {
  for (const Header& h : c.Headers()) {
    if (!EqualFold(h.name, name)) continue;
    std::string_view rest = h.value;
    while (true) {
      const size_t comma = rest.find(',');
      if (EqualFold(util::TrimSpace(rest.substr(0, comma)), token)) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

// Base64 text of 16 bytes: 22 characters and "==".
bool ValidKey(const std::string& key) {
  if (key.size() != 24 || key.compare(22, 2, "==") != 0) return false;
  for (size_t i = 0; i < 22; ++i) {
    const char c = key[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/') return false;
  }
  return true;
}

Context::UpgradeResult Refuse(Context& c, int status, const char* status_text, std::string error) {
  c.SetHeader("Sec-Websocket-Version", "13");
  c.SetHeader("Content-Type", "text/plain; charset=utf-8");
  c.SetHeader("X-Content-Type-Options", "nosniff");
  c.WriteHeader(status);
  c.Write(std::string(status_text) + "\n");
  return {nullptr, std::move(error)};
}

}  // namespace

Context::UpgradeResult AcceptWebSocket(Context& c, TlsStream& stream, std::chrono::milliseconds timeout) {
  if (c.Hijacked()) return {nullptr, "websocket: the connection has already been taken over"};
  if (!HasToken(c, "Connection", "upgrade")) {
    return Refuse(c, 400, "Bad Request",
                  "websocket: the Connection header of the request has no 'upgrade' token");
  }
  if (!HasToken(c, "Upgrade", "websocket")) {
    return Refuse(c, 400, "Bad Request",
                  "websocket: the Upgrade header of the request has no 'websocket' token");
  }
  if (c.Method() != "GET") {
    return Refuse(c, 405, "Method Not Allowed", "websocket: the handshake request method is not GET");
  }
  if (!HasToken(c, "Sec-Websocket-Version", "13")) {
    return Refuse(c, 400, "Bad Request",
                  "websocket: the Sec-WebSocket-Version header does not name version 13");
  }
  if (!ValidKey(c.GetHeader("Sec-Websocket-Key"))) {
    return Refuse(c, 400, "Bad Request",
                  "websocket: the Sec-WebSocket-Key header is not the Base64 text of 16 bytes");
  }

  // The library checks the request once more by rules of its own (HTTP/1.1, a
  // Host, the version exactly "13", only the first line of a header) and would
  // refuse, with its own answer, a request found valid above. It gets a request
  // that passes them, carrying what the answer is made from: the key and the
  // extension offers of every line (a field holds at most 64 KiB; offers past
  // that are not read).
  bhttp::request<bhttp::empty_body> handshake{bhttp::verb::get, "/", 11};
  handshake.set(bhttp::field::host, "localhost");
  handshake.set(bhttp::field::connection, "upgrade");
  handshake.set(bhttp::field::upgrade, "websocket");
  handshake.set(bhttp::field::sec_websocket_version, "13");
  handshake.set(bhttp::field::sec_websocket_key, c.GetHeader("Sec-Websocket-Key"));
  std::string offers;
  for (const Header& h : c.Headers()) {
    if (!EqualFold(h.name, "Sec-Websocket-Extensions") || h.value.empty()) continue;
    if (offers.size() + h.value.size() + 2 > kMaxFieldSize) break;
    offers += (offers.empty() ? "" : ", ") + h.value;
  }
  if (!offers.empty()) handshake.set(bhttp::field::sec_websocket_extensions, offers);

  auto ws = std::make_shared<BeastWebSocket>(std::move(stream));
  c.SetHijacked();
  auto& s = ws->stream();
  websocket::permessage_deflate pmd;
  pmd.server_enable = true;
  pmd.server_no_context_takeover = true;
  pmd.client_no_context_takeover = true;
  s.set_option(pmd);
  s.set_option(
      websocket::stream_base::timeout{websocket::stream_base::none(), websocket::stream_base::none(), false});
  beast::get_lowest_layer(s).expires_never();
  // The 101 carries the headers set so far (the cross-origin answer). The
  // library names itself in a Server header unless one is there, so the
  // service's own name stands in its place.
  std::vector<Header> headers = c.ResponseHeaders();
  s.set_option(websocket::stream_base::decorator([headers](websocket::response_type& res) {
    res.set(bhttp::field::server, "teleop");
    for (const auto& h : headers) res.insert(h.name, h.value);
  }));
  beast::error_code ec;
  {
    // The 101 is the last HTTP answer: a peer that does not read it must not
    // hold the thread. The websocket's own deadlines follow.
    Deadline deadline(s.next_layer(), timeout);
    s.accept(handshake, ec);
  }
  if (ec) return {nullptr, "websocket: " + ec.message()};
  const int fd = beast::get_lowest_layer(s).socket().native_handle();
  ::setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &kUnsentLimit, sizeof kUnsentLimit);
  return {ws, {}};
}

}  // namespace teleop::http::detail
