#include <utility>  // before asio: Boost 1.74 headers miss it under C++20

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <stdexcept>
#include <thread>

#include "echo.h"
#include "http/tls_client.h"
#include "sample_messages.h"

namespace teleop::bench {

namespace net = boost::asio;
namespace ssl = net::ssl;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

namespace {

// One connection served on its own thread, read then write, with the
// compression settings of the service's websocket.
class WsEcho final : public Echo {
 public:
  WsEcho() {
    const std::string dir = testing::CertDir();
    // The certificate and key have to be loaded before the server thread starts using tls_.
    tls_.use_certificate_chain_file(dir + "/server.pem");
    tls_.use_private_key_file(dir + "/server.key", ssl::context::pem);
    server_ = std::thread([this] { Serve(); });
    testing::Response hs;
    std::string err;
    client_ = testing::WsClient::Dial(acceptor_.local_endpoint().port(), "/", {}, true, &hs, &err);
    if (!client_) throw std::runtime_error("websocket echo: " + err);
  }

  ~WsEcho() override {
    client_.reset();  // ends the server's read
    server_.join();
  }

  void Run(const Pattern& pattern, size_t n, Samples* rtt) override {
    const std::string text = PageMessageText();
    std::string back;
    const Pacer pacer(pattern.interval);
    for (size_t k = 0; k < kWarmUp + n; ++k) {
      pacer.Wait(k);
      const Clock::time_point sent = Clock::now();
      // A write error or a read error aborts the run with its text.
      std::string err = client_->WriteText(text);
      if (err.empty()) err = client_->Read(&back);
      if (!err.empty()) throw std::runtime_error("websocket echo: " + err);
      if (k >= kWarmUp) rtt->Add(Clock::now() - sent);
    }
  }

 private:
  void Serve() {
    beast::error_code ec;
    tcp::socket socket(ioc_);
    acceptor_.accept(socket, ec);
    if (ec) return;
    beast::websocket::stream<beast::ssl_stream<tcp::socket>> ws(std::move(socket), tls_);
    ws.next_layer().handshake(ssl::stream_base::server, ec);
    if (ec) return;
    beast::websocket::permessage_deflate pmd;
    // No context takeover on either side means every message is compressed on its own, with no
    // dictionary carried from one message to the next.
    pmd.server_enable = true;
    pmd.server_no_context_takeover = true;
    pmd.client_no_context_takeover = true;
    ws.set_option(pmd);
    ws.accept(ec);
    beast::flat_buffer buf;
    while (!ec) {
      ws.read(buf, ec);
      if (ec) break;
      // Replies with the same text or binary flag that the message arrived with.
      ws.text(ws.got_text());
      ws.write(buf.data(), ec);
      // Empties the buffer so that the next read does not append to the previous message.
      buf.consume(buf.size());
    }
  }

  net::io_context ioc_;
  ssl::context tls_{ssl::context::tls_server};
  tcp::acceptor acceptor_{ioc_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)};
  std::thread server_;
  std::unique_ptr<testing::WsClient> client_;
};

}  // namespace

std::unique_ptr<Echo> NewWsEcho() { return std::make_unique<WsEcho>(); }

}  // namespace teleop::bench
