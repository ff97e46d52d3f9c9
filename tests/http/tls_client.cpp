#include "http/tls_client.h"

#include <poll.h>
#include <strings.h>

#include <utility>  // before asio: Boost 1.74 headers miss it under C++20

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cstdlib>
#include <functional>
#include <stdexcept>

namespace teleop::testing {

namespace net = boost::asio;
namespace ssl = net::ssl;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

using Stream = beast::ssl_stream<beast::tcp_stream>;

std::unique_ptr<ssl::context> ClientContext() {
  auto ctx = std::make_unique<ssl::context>(ssl::context::tls_client);
  ctx->load_verify_file(CertDir() + "/ca.pem");
  // With verify_peer, the handshake fails when the server's chain does not lead to ca.pem.
  ctx->set_verify_mode(ssl::verify_peer);
  return ctx;
}

// TCP connect to 127.0.0.1:port and TLS handshake for "localhost".
void Connect(Stream& stream, int port) {
  // The throwing connect overload is used, so a refused port surfaces as an exception that Open
  // and Dial turn into an error text.
  beast::get_lowest_layer(stream).connect(
      tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  // SNI has to be set on the OpenSSL object before the handshake starts. A zero return becomes the
  // "SNI" exception.
  if (!SSL_set_tlsext_host_name(stream.native_handle(), "localhost")) throw std::runtime_error("SNI");
  // This makes the name check part of verification, so a certificate signed by the CA but issued
  // for another name still fails the handshake.
  stream.set_verify_callback(ssl::host_name_verification("localhost"));
  stream.handshake(ssl::stream_base::client);
}

// Copies each field as name and value into Headers in the order Beast iterates them, keeping
// repeated fields as separate entries.
template <typename Fields>
Headers HeaderList(const Fields& fields) {
  Headers out;
  for (const auto& f : fields) out.emplace_back(std::string(f.name_string()), std::string(f.value()));
  return out;
}

}  // namespace

// Linear scan with strcasecmp, where the first match wins: with two "Set-Cookie" fields, the
// earlier one is returned. A header that is present with an empty value looks the same as an
// absent one.
std::string Response::Header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (::strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  }
  return {};
}

// Uses the same case-insensitive match as Header; each comparison adds 0 or 1, so a header
// repeated three times gives 3.
int Response::Count(const std::string& name) const {
  int n = 0;
  for (const auto& [k, v] : headers) n += ::strcasecmp(k.c_str(), name.c_str()) == 0;
  return n;
}

// There is no fallback folder: an unset variable throws at once.
std::string CertDir() {
  const char* dir = std::getenv("TEST_CERT_DIR");
  if (dir == nullptr) throw std::runtime_error("TEST_CERT_DIR is not set");
  return dir;
}

// A fresh io_context, context and stream are built on each call, so nothing carries over between
// requests. Connect, write and read all use throwing calls, so any transport failure escapes as an
// exception.
Response Request(int port, const std::string& method, const std::string& target, const Headers& headers,
                 const std::string& body) {
  net::io_context ioc;
  auto ctx = ClientContext();
  Stream stream(ioc, *ctx);
  Connect(stream, port);

  bhttp::request<bhttp::string_body> req{bhttp::string_to_verb(method), target, 11};
  // The default Host is set first with set(), so a "Host" in headers overwrites it below instead
  // of adding a second field.
  req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port));
  for (const auto& [k, v] : headers) {
    if (::strcasecmp(k.c_str(), "Host") == 0) {
      req.set(bhttp::field::host, v);
    } else {
      // insert keeps duplicates, so a name given twice in headers goes out as two fields in that
      // order.
      req.insert(k, v);
    }
  }
  // Set after the caller's headers, so it replaces any Connection value they passed and the server
  // closes after one response.
  req.set(bhttp::field::connection, "close");
  req.body() = body;
  // prepare_payload derives the length header from the body. It also runs for an empty POST, PUT
  // or PATCH, which then carry "Content-Length: 0", while an empty GET gets no length header.
  if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") req.prepare_payload();
  bhttp::write(stream, req);

  beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::string_body> parser;
  // A HEAD reply announces a length but sends no body; skip(true) stops the parser from waiting
  // for those bytes.
  if (method == "HEAD") parser.skip(true);
  // Reads exactly one response; any bytes after it that land in buffer are dropped with it.
  bhttp::read(stream, buffer, parser);
  const auto& res = parser.get();
  Response out;
  out.status = res.result_int();
  out.headers = HeaderList(res);
  out.body = res.body();
  beast::error_code ec;
  // The error_code overload keeps a socket the server already closed from throwing. No TLS
  // close_notify is sent.
  beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ec);
  return out;
}

// ctx is declared before stream because stream keeps a reference to it. Reverse destruction order
// then destroys the stream first.
struct TlsConn::Impl {
  net::io_context ioc;
  std::unique_ptr<ssl::context> ctx = ClientContext();
  Stream stream{ioc, *ctx};
};

// The constructor is private, so a TlsConn only comes from Open after a completed handshake.
TlsConn::TlsConn(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TlsConn::~TlsConn() {
  beast::error_code ec;
  // The error is ignored, so the destructor does not throw when the server has already closed.
  beast::get_lowest_layer(impl_->stream).socket().shutdown(tcp::socket::shutdown_both, ec);
}

// Only exceptions from Connect become a null return with *error set. Building Impl runs
// ClientContext, whose failures still throw.
std::unique_ptr<TlsConn> TlsConn::Open(int port, std::string* error) {
  auto impl = std::make_unique<Impl>();
  try {
    Connect(impl->stream, port);
  } catch (const std::exception& e) {
    *error = e.what();
    return nullptr;
  }
  return std::unique_ptr<TlsConn>(new TlsConn(std::move(impl)));
}

std::string TlsConn::Send(const std::string& raw) {
  beast::error_code ec;
  // Writes all of raw through TLS without throwing; the error text is returned instead.
  net::write(impl_->stream, net::buffer(raw), ec);
  return ec ? ec.message() : std::string();
}

// Alternates a poll with a deadline and a read_some. It returns true on the first read error,
// which is how EOF or a dropped connection shows up, and false when the deadline passes with no
// data.
bool TlsConn::WaitClosed(int wait_ms, std::string* received) {
  Stream& stream = impl_->stream;
  // poll needs the raw descriptor and sees only bytes still in the kernel.
  const int fd = beast::get_lowest_layer(stream).socket().native_handle();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  std::array<char, 4096> buf;
  for (;;) {
    // Bytes the TLS layer already holds are not seen by poll.
    if (SSL_pending(stream.native_handle()) == 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      // left is recomputed each round, so the waits together stay within wait_ms: with 3000 ms and
      // a first chunk after 1000 ms, the next poll waits about 2000. A poll result other than 0
      // falls through to read_some.
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) return false;
    }
    beast::error_code ec;
    const size_t n = stream.read_some(net::buffer(buf), ec);
    // Bytes read in the same call that reports the error are still appended before returning.
    if (received != nullptr) received->append(buf.data(), n);
    if (ec) return true;
  }
}

// Fails only on connect or send. The result of WaitClosed is ignored, so a server that stays open
// past wait_ms just yields what arrived so far.
std::string RawExchange(int port, const std::string& raw, int wait_ms) {
  std::string error;
  auto conn = TlsConn::Open(port, &error);
  if (conn == nullptr) throw std::runtime_error(error);
  if (std::string err = conn->Send(raw); !err.empty()) throw std::runtime_error(err);
  std::string out;
  conn->WaitClosed(wait_ms, &out);
  return out;
}

// Reads and writes after the handshake run asynchronously on the test's own
// thread, so a read may wait across calls while writes go out.
struct WsClient::Impl {
  // Runs only inside RunUntil on the test's thread.
  net::io_context ioc;
  std::unique_ptr<ssl::context> ctx = ClientContext();
  // Websocket over the TLS stream. Dial passes next_layer() to Connect, so TLS is up before the
  // upgrade.
  websocket::stream<Stream> ws{ioc, *ctx};
  // Holds one message from the moment async_read completes until ReadFor copies it out.
  beast::flat_buffer read_buf;
  // True from starting async_read until ReadFor sees it finish. It keeps a second read from being
  // started while one is pending.
  bool reading = false;
  bool read_done = false;
  // read_done and read_ec are written by the read handler and checked by ReadFor and Close.
  beast::error_code read_ec;

  // Runs handlers until done() or the deadline.
  template <typename Done>
  void RunUntil(Done done, std::chrono::steady_clock::time_point deadline) {
    // done() is checked after every handler, so a handler for some other operation, such as a
    // pending read finishing during a write, does not end this wait.
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      // The context stops whenever it runs out of work, and it runs nothing more until restart.
      if (ioc.stopped()) ioc.restart();
      ioc.run_one_until(deadline);
    }
  }

  // Blocks until the write handler runs, with no deadline. That wait is also what keeps the
  // reference-captured locals alive for the handler.
  std::string Write(const std::string& data, bool text) {
    // The opcode is set per call because WriteText and WriteBinary share one stream.
    ws.text(text);
    bool done = false;
    beast::error_code ec;
    ws.async_write(net::buffer(data), [&](beast::error_code e, size_t) {
      ec = e;
      done = true;
    });
    RunUntil([&] { return done; }, std::chrono::steady_clock::time_point::max());
    return ec ? ec.message() : std::string();
  }
};

// Private, so a WsClient exists only after Dial's websocket handshake succeeded.
WsClient::WsClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WsClient::~WsClient() {
  beast::error_code ec;
  // Shuts down TCP without a websocket close frame, ignoring errors.
  beast::get_lowest_layer(impl_->ws).socket().shutdown(tcp::socket::shutdown_both, ec);
}

void WsClient::Drop(bool reset) {
  // Acts on the TCP socket under TLS and websocket, so no close frame or TLS alert is sent.
  tcp::socket& socket = beast::get_lowest_layer(impl_->ws).socket();
  beast::error_code ec;
  // A zero linger time makes the close send a reset.
  if (reset) socket.set_option(net::socket_base::linger(true, 0), ec);
  // The error is ignored, so dropping an already closed socket is harmless.
  socket.close(ec);
}

// Set after the handshake, so only later data is capped. Linux doubles the requested value
// internally.
void WsClient::LimitReceiveBuffer(int bytes) {
  beast::error_code ec;
  beast::get_lowest_layer(impl_->ws).socket().set_option(net::socket_base::receive_buffer_size(bytes), ec);
}

// The websocket handshake has to come last: the deflate offer and the header decorator must be set
// before it, since it is the call that sends them.
std::unique_ptr<WsClient> WsClient::Dial(int port, const std::string& target, const Headers& headers,
                                         bool deflate, Response* handshake, std::string* error) {
  auto impl = std::make_unique<Impl>();
  try {
    Connect(impl->ws.next_layer(), port);
  } catch (const std::exception& e) {
    *error = e.what();
    return nullptr;
  }
  if (deflate) {
    websocket::permessage_deflate pmd;
    // This only offers compression; the server's response decides whether messages are compressed.
    pmd.client_enable = true;
    impl->ws.set_option(pmd);
  }
  // headers is captured by value because the decorator runs later, inside handshake. Using set
  // means a caller's header replaces one Beast would send under the same name.
  impl->ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
    for (const auto& [k, v] : headers) req.set(k, v);
  }));
  websocket::response_type res;
  beast::error_code ec;
  // The non-throwing overload keeps the server's reply in res even when the upgrade is refused.
  // Host is the literal address and port.
  impl->ws.handshake(res, "127.0.0.1:" + std::to_string(port), target, ec);
  // Filled even when ec is set, so a test can inspect, say, a rejected upgrade's status and body.
  if (handshake != nullptr) {
    handshake->status = res.result_int();
    handshake->headers = HeaderList(res);
    handshake->body = res.body();
  }
  if (ec) {
    *error = ec.message();
    return nullptr;
  }
  return std::unique_ptr<WsClient>(new WsClient(std::move(impl)));
}

std::string WsClient::WriteText(const std::string& text) { return impl_->Write(text, true); }

std::string WsClient::WriteBinary(const std::string& data) { return impl_->Write(data, false); }

std::string WsClient::Read(std::string* data, bool* binary) {
  // Ten minutes stands in for no limit; Read shares the pending-read state with ReadFor.
  return ReadFor(data, std::chrono::minutes(10), binary);
}

std::string WsClient::ReadFor(std::string* data, std::chrono::milliseconds timeout, bool* binary) {
  Impl& i = *impl_;
  // A new async_read starts only when none is pending. After a "timeout", the next call waits on
  // the same read instead of starting another.
  if (!i.reading) {
    i.reading = true;
    i.read_done = false;
    // The handler captures i by reference; Close waits for a pending read, so it fires while Impl
    // still exists.
    i.ws.async_read(i.read_buf, [&i](beast::error_code ec, size_t) {
      i.read_ec = ec;
      i.read_done = true;
    });
  }
  i.RunUntil([&i] { return i.read_done; }, std::chrono::steady_clock::now() + timeout);
  // reading stays true here, so the read stays pending for a later call.
  if (!i.read_done) return "timeout";
  i.reading = false;
  if (i.read_ec) return i.read_ec.message();
  *data = beast::buffers_to_string(i.read_buf.data());
  // The buffer is emptied after copying, so the next message does not include this one.
  i.read_buf.consume(i.read_buf.size());
  // got_binary reports the opcode of the message just read.
  if (binary != nullptr) *binary = i.ws.got_binary();
  return {};
}

std::string WsClient::Close(std::chrono::milliseconds timeout) {
  Impl& i = *impl_;
  bool done = false;
  beast::error_code ec;
  // async_close sends a normal close frame and completes once the server's closing reply arrives
  // or the exchange fails.
  i.ws.async_close(websocket::close_code::normal, [&](beast::error_code e) {
    ec = e;
    done = true;
  });
  // A read still pending ends with the closing handshake; it must finish
  // before the state its handler writes goes.
  i.RunUntil([&] { return done && (!i.reading || i.read_done); }, std::chrono::steady_clock::now() + timeout);
  // If the deadline passed first, the close is reported as "timeout" whatever happens later.
  if (!done) return "timeout";
  return ec ? ec.message() : std::string();
}

}  // namespace teleop::testing
