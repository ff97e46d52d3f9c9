#include "http/server.h"

#include <utility>  // before asio: Boost 1.74 headers miss it under C++20

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "http/beast_conn.h"
#include "log/format.h"
#include "log/log.h"
#include "util/context.h"
#include "util/file.h"
#include "util/text.h"
#include "util/thread.h"

namespace teleop::http {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = net::ip::tcp;

namespace {

using util::ErrnoText;
using util::ReadFile;

constexpr size_t kHeaderLimit = 1 << 20;
// A flood past the connection cap is logged at most once a second.
constexpr std::chrono::seconds kRefusalLogPeriod{1};

std::string ErrorText(const beast::error_code& ec) {
  if (ec.category() == boost::system::system_category()) return ErrnoText(ec.value());
  return ec.message();
}

std::string HttpDate() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

std::string PeerAddress(const tcp::socket& socket) {
  beast::error_code ec;
  auto endpoint = socket.remote_endpoint(ec);
  if (ec) return {};
  net::ip::address addr = endpoint.address();
  if (addr.is_v6() && addr.to_v6().is_v4_mapped())
    addr = net::ip::make_address_v4(net::ip::v4_mapped, addr.to_v6());
  return addr.to_string();
}

}  // namespace

struct Server::Impl {
  Impl(Router r, ServerLimits l)
      : router(std::move(r)), limits(l), work(net::make_work_guard(ioc)), acceptor(ioc) {
    // Websocket reads and writes and the deadlines complete here; handlers
    // never block these threads. A failure in one of them stops the server.
    for (int i = 0; i < 2; ++i) io_threads.push_back(util::Go("http io", stopped, [this] { ioc.run(); }));
  }
  ~Impl() {
    work.reset();
    ioc.stop();
    for (auto& t : io_threads) t.join();
  }

  Router router;
  const ServerLimits limits;
  std::shared_ptr<util::Context> stopped = std::make_shared<util::Context>();
  net::io_context ioc;
  net::executor_work_guard<net::io_context::executor_type> work;
  ssl::context tls{ssl::context::tls_server};
  tcp::acceptor acceptor;
  std::string addr;
  std::atomic<int> connections{0};
  std::vector<std::thread> io_threads;
};

namespace detail {

Deadline::Deadline(TlsStream& stream, std::chrono::milliseconds timeout)
    : guard_(std::make_shared<Guard>()), timer_(stream.get_executor(), timeout) {
  const int fd = beast::get_lowest_layer(stream).socket().native_handle();
  timer_.async_wait([guard = guard_, fd](const beast::error_code& ec) {
    std::lock_guard<std::mutex> lock(guard->mu);
    // Once done is set the descriptor may be closed and reused: leave it.
    if (!ec && !guard->done) ::shutdown(fd, SHUT_RDWR);
  });
}

Deadline::~Deadline() {
  {
    std::lock_guard<std::mutex> lock(guard_->mu);
    guard_->done = true;
  }
  timer_.cancel();
}

}  // namespace detail

namespace {

using detail::Deadline;

void SendResponse(detail::TlsStream& stream, const detail::BeastRequest& req, const Context& c,
                  bool keep_alive, beast::error_code& ec) {
  const int status = c.Written() ? c.Status() : 200;
  bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(status), req.version()};
  // Headers in name order, values of one name in the order they were added.
  std::vector<Header> headers = c.ResponseHeaders();
  headers.push_back({"Date", HttpDate()});
  std::stable_sort(headers.begin(), headers.end(),
                   [](const Header& a, const Header& b) { return a.name < b.name; });
  for (const auto& h : headers) res.insert(h.name, h.value);
  const bool no_body = status == 204 || status == 304 || (status >= 100 && status < 200);
  if (!no_body) res.content_length(c.ResponseBody().size());
  if (!no_body && req.method() != bhttp::verb::head) res.body() = c.ResponseBody();
  res.keep_alive(keep_alive);
  bhttp::serializer<false, bhttp::string_body> sr{res};
  bhttp::write(stream, sr, ec);
}

// A request the server answers itself, before any routing: the connection is
// closed afterwards. The error the write ended with, if any.
beast::error_code WritePlainError(detail::TlsStream& stream, bhttp::status status,
                                  std::chrono::milliseconds timeout) {
  bhttp::response<bhttp::string_body> res{status, 11};
  res.set(bhttp::field::content_type, "text/plain; charset=utf-8");
  res.set(bhttp::field::connection, "close");
  res.body() = std::to_string(static_cast<int>(status)) + " " + std::string(bhttp::obsolete_reason(status));
  res.prepare_payload();
  beast::error_code ec;
  Deadline deadline(stream, timeout);
  bhttp::write(stream, res, ec);
  return ec;
}

void ServeConnection(Server::Impl& impl, tcp::socket socket) {
  beast::error_code ec;
  // The page's small websocket frames must not wait for earlier ones to be
  // acknowledged.
  socket.set_option(tcp::no_delay(true), ec);
  detail::TlsStream stream(std::move(socket), impl.tls);
  {
    Deadline deadline(stream, impl.limits.handshake_timeout);
    stream.handshake(ssl::stream_base::server, ec);
  }
  if (ec) return;
  const std::string peer = PeerAddress(beast::get_lowest_layer(stream).socket());
  const std::chrono::milliseconds timeout = impl.limits.request_timeout;
  beast::flat_buffer buffer;
  // Set when an answer could not be written in time (or at all).
  beast::error_code write_ec;
  for (;;) {
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(kMaxRequestBody);
    try {
      Deadline deadline(stream, timeout);
      bhttp::read(stream, buffer, parser, ec);
    } catch (const std::length_error&) {
      // The parser keeps at most 64 KiB per header line and throws past that.
      write_ec = WritePlainError(stream, bhttp::status::request_header_fields_too_large, timeout);
      break;
    }
    if (ec == bhttp::error::end_of_stream || ec == net::error::eof ||
        ec == net::ssl::error::stream_truncated) {
      break;
    }
    if (ec == bhttp::error::header_limit) {
      write_ec = WritePlainError(stream, bhttp::status::request_header_fields_too_large, timeout);
      break;
    }
    if (ec == bhttp::error::body_limit) {
      write_ec = WritePlainError(stream, bhttp::status::payload_too_large, timeout);
      break;
    }
    if (ec) {
      if (ec.category() ==
          bhttp::make_error_code(bhttp::error::bad_target).category()) {  // malformed request
        write_ec = WritePlainError(stream, bhttp::status::bad_request, timeout);
      }
      break;
    }
    detail::BeastRequest req = parser.release();
    std::vector<Header> headers;
    for (const auto& field : req)
      headers.push_back({std::string(field.name_string()), std::string(field.value())});
    Context c(std::string(req.method_string()), std::string_view(req.target().data(), req.target().size()),
              std::move(headers), req.body(), peer);
    if (!c.PathValid()) {
      write_ec = WritePlainError(stream, bhttp::status::bad_request, timeout);
      break;
    }
    c.SetUpgrader([&stream, timeout](Context& ctx) { return detail::AcceptWebSocket(ctx, stream, timeout); });
    impl.router.ServeHTTP(c);
    if (c.Hijacked()) return;  // the websocket owns the connection now
    const bool keep_alive = req.keep_alive();
    {
      // A peer that sends requests but does not read the answers would
      // otherwise hold this thread for good.
      Deadline deadline(stream, timeout);
      SendResponse(stream, req, c, keep_alive, write_ec);
    }
    if (write_ec || !keep_alive) break;
  }
  auto& sock = beast::get_lowest_layer(stream).socket();
  // An answer the peer did not take is dropped with a reset, so the kernel
  // does not keep it for the peer after the close.
  if (write_ec) sock.set_option(net::socket_base::linger(true, 0), ec);
  sock.shutdown(tcp::socket::shutdown_send, ec);
  sock.close(ec);
}

// Counts the connection while its thread serves it.
class ConnectionSlot {
 public:
  explicit ConnectionSlot(std::shared_ptr<Server::Impl> impl) : impl_(std::move(impl)) {
    impl_->connections.fetch_add(1);
  }
  ~ConnectionSlot() { impl_->connections.fetch_sub(1); }
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;

 private:
  std::shared_ptr<Server::Impl> impl_;
};

bool ParsePort(const std::string& text, unsigned short* port) {
  if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), ::isdigit)) return false;
  const int value = std::stoi(text);
  if (value > 65535) return false;
  *port = static_cast<unsigned short>(value);
  return true;
}

}  // namespace

Server::Server(Router router, ServerLimits limits)
    : impl_(std::make_shared<Impl>(std::move(router), limits)) {}

Server::~Server() = default;

std::string Server::Listen(const std::string& addr, const std::string& cert_file,
                           const std::string& key_file) {
  impl_->addr = addr;
  std::string host, port_text;
  unsigned short port = 0;
  if (!util::SplitHostPort(addr, &host, &port_text) || !ParsePort(port_text, &port))
    return Sprintf("listen tcp: address %s: invalid address or port", addr);

  beast::error_code ec;
  tcp::endpoint endpoint;
  if (host.empty()) {
    endpoint = tcp::endpoint(tcp::v6(), port);  // both IPv6 and IPv4 when the system allows
  } else {
    tcp::resolver resolver(impl_->ioc);
    auto results = resolver.resolve(host, std::to_string(port), tcp::resolver::passive, ec);
    if (ec || results.empty()) return Sprintf("listen tcp: lookup %s: %s", host, ErrorText(ec));
    endpoint = results.begin()->endpoint();
    for (const auto& r : results) {
      if (r.endpoint().address().is_v4()) {
        endpoint = r.endpoint();
        break;
      }
    }
  }
  tcp::acceptor& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (ec && host.empty()) {
    endpoint = tcp::endpoint(tcp::v4(), port);
    acceptor.open(endpoint.protocol(), ec);
  }
  if (ec) return Sprintf("listen tcp %s: socket: %s", addr, ErrorText(ec));
  if (endpoint.address().is_v6()) acceptor.set_option(net::ip::v6_only(false), ec);
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  acceptor.bind(endpoint, ec);
  if (ec) {
    acceptor.close();
    return Sprintf("listen tcp %s: bind: %s", addr, ErrorText(ec));
  }
  acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    acceptor.close();
    return Sprintf("listen tcp %s: listen: %s", addr, ErrorText(ec));
  }

  // Certificate and key are loaded after binding, so a bad address is
  // reported before a bad certificate.
  std::string cert, key;
  std::string err = ReadFile(cert_file, &cert);
  if (err.empty()) err = ReadFile(key_file, &key);
  if (err.empty()) {
    ssl::context& tls = impl_->tls;
    SSL_CTX_set_min_proto_version(tls.native_handle(), TLS1_2_VERSION);
    tls.use_certificate_chain(net::buffer(cert), ec);
    if (ec) {
      err = Sprintf("tls: failed to load the certificate %s: %s", cert_file, ec.message());
    } else {
      tls.use_private_key(net::buffer(key), ssl::context::pem, ec);
      if (ec) err = Sprintf("tls: failed to load the private key %s: %s", key_file, ec.message());
    }
    if (err.empty() && SSL_CTX_check_private_key(tls.native_handle()) != 1) {
      err = "tls: private key does not match public key";
    }
  }
  if (!err.empty()) {
    acceptor.close();
    return err;
  }
  return {};
}

int Server::Port() const {
  beast::error_code ec;
  const auto endpoint = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

int Server::Connections() const { return impl_->connections.load(); }

std::string Server::Serve() {
  Impl& impl = *impl_;
  // A failed server thread stops serving: shutting the listener down wakes
  // the blocked accept.
  const int listener = impl.acceptor.native_handle();
  util::CancelCallback stop(*impl.stopped, [listener] { ::shutdown(listener, SHUT_RDWR); });
  std::chrono::milliseconds backoff{0};
  int refused = 0;
  auto last_refusal_log = std::chrono::steady_clock::now() - kRefusalLogPeriod;
  for (;;) {
    // Each connection gets its own strand, so its websocket operations never
    // run at the same time.
    tcp::socket socket(net::make_strand(impl.ioc));
    beast::error_code ec;
    impl.acceptor.accept(socket, ec);
    if (impl.stopped->Done()) return "http: the server stopped after one of its threads failed";
    if (ec) {
      // Running out of descriptors or an aborted connection passes; wait a
      // little and go on, as other servers do.
      const int v = ec.value();
      if (ec.category() == boost::system::system_category() &&
          (v == EMFILE || v == ENFILE || v == ENOBUFS || v == ENOMEM || v == ECONNABORTED || v == EINTR)) {
        backoff = backoff.count() == 0 ? std::chrono::milliseconds(5)
                                       : std::min(backoff * 2, std::chrono::milliseconds(1000));
        std::this_thread::sleep_for(backoff);
        continue;
      }
      return Sprintf("accept tcp %s: %s", impl.addr, ErrorText(ec));
    }
    backoff = std::chrono::milliseconds(0);
    if (impl.connections.load() >= impl.limits.max_connections) {
      // Each served connection holds a thread: past the cap, close at once.
      ++refused;
      const auto now = std::chrono::steady_clock::now();
      if (now - last_refusal_log >= kRefusalLogPeriod) {
        log::Warnf("http: %d connections open, the limit: refused %d new connection(s), the last from %s",
                   impl.limits.max_connections, refused, PeerAddress(socket));
        refused = 0;
        last_refusal_log = now;
      }
      socket.close(ec);
      continue;
    }
    auto slot = std::make_shared<ConnectionSlot>(impl_);
    try {
      // The connection is its own owner: on a failure its socket closes as
      // the stack unwinds.
      util::Go("http connection", nullptr,
               [impl = impl_, slot, s = std::make_shared<tcp::socket>(std::move(socket))] {
                 ServeConnection(*impl, std::move(*s));
               })
          .detach();
    } catch (const std::system_error&) {
      // No thread to be had: the connection is dropped (the socket closes).
    }
  }
}

std::string ListenAndServeTLS(const std::string& addr, const std::string& cert_file,
                              const std::string& key_file, Router router) {
  Server server(std::move(router));
  if (std::string err = server.Listen(addr, cert_file, key_file); !err.empty()) return err;
  return server.Serve();
}

}  // namespace teleop::http
