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
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// One connection served on its own thread, read then write, with the
// compression settings of the service's websocket.
struct WsEcho::Impl {
  net::io_context ioc;
  ssl::context tls{ssl::context::tls_server};
  tcp::acceptor acceptor{ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)};
  std::thread server;
  std::unique_ptr<testing::WsClient> client;

  void Serve() {
    beast::error_code ec;
    tcp::socket socket(ioc);
    acceptor.accept(socket, ec);
    if (ec) return;
    websocket::stream<beast::ssl_stream<tcp::socket>> ws(std::move(socket), tls);
    ws.next_layer().handshake(ssl::stream_base::server, ec);
    if (ec) return;
    websocket::permessage_deflate pmd;
    pmd.server_enable = true;
    pmd.server_no_context_takeover = true;
    pmd.client_no_context_takeover = true;
    ws.set_option(pmd);
    ws.accept(ec);
    beast::flat_buffer buf;
    while (!ec) {
      ws.read(buf, ec);
      if (ec) break;
      ws.text(ws.got_text());
      ws.write(buf.data(), ec);
      buf.consume(buf.size());
    }
  }
};

WsEcho::WsEcho() : impl_(std::make_unique<Impl>()) {
  const std::string dir = testing::CertDir();
  impl_->tls.use_certificate_chain_file(dir + "/server.pem");
  impl_->tls.use_private_key_file(dir + "/server.key", ssl::context::pem);
  impl_->server = std::thread([i = impl_.get()] { i->Serve(); });
  testing::Response hs;
  std::string err;
  impl_->client = testing::WsClient::Dial(impl_->acceptor.local_endpoint().port(), "/", {}, true, &hs, &err);
  if (!impl_->client) throw std::runtime_error("websocket echo: " + err);
}

WsEcho::~WsEcho() {
  impl_->client.reset();  // ends the server's read
  impl_->server.join();
}

void WsEcho::Run(const Pattern& pattern, size_t n, Samples* rtt) {
  const std::string text = PageMessageText();
  std::string back;
  const Pacer pacer(pattern.interval);
  for (size_t k = 0; k < kWarmUp + n; ++k) {
    pacer.Wait(k);
    const Clock::time_point sent = Clock::now();
    std::string err = impl_->client->WriteText(text);
    if (err.empty()) err = impl_->client->Read(&back);
    if (!err.empty()) throw std::runtime_error("websocket echo: " + err);
    if (k >= kWarmUp) rtt->Add(Clock::now() - sent);
  }
}

}  // namespace teleop::bench
