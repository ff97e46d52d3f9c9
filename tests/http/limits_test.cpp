// The front end's bounds, tried as a hostile peer would. Each row attacks the
// server in its own way; after every row the server must hold no connection
// any more and answer a plain request as before.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "http/context.h"
#include "http/response.h"
#include "http/router.h"
#include "http/server.h"
#include "http/tls_client.h"
#include "log/log.h"
#include "session/messages.h"
#include "util/chan.h"

namespace teleop::http {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kDeadline = 300ms;  // handshake and request deadlines, short for the test
constexpr int kMaxConnections = 3;
constexpr const char* kRoute = "/ws/v1/stream/tele_control";
// The answer to kRoute?large: a few such fill the server's socket buffers
// whatever their size, so pipelined requests stall its writes soon.
constexpr size_t kLargeAnswer = 64 << 10;

// A page message of exactly `size` bytes.
std::string PaddedMessage(size_t size) {
  const std::string head = R"({"cmd":"pad","x":")";
  return head + std::string(size - head.size() - 2, 'x') + "\"}";
}

// A page message whose arrays and objects nest `depth` levels.
std::string NestedMessage(int depth) {
  return R"({"cmd":"deep","x":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// One server for the process, alive until it ends (Serve never returns while
// its listener lives). Plain requests are answered; an upgraded websocket
// reports every read and decode outcome and echoes the command of what decodes.
struct Harness {
  Harness() {
    log::GetLogger().SetOutput([this](std::string_view line) {
      std::lock_guard<std::mutex> lock(mu);
      log += line;
    });
    SetMode("test");
    Router router = Setup({"https://admin.example.com"}, [this](Context& c) {
      if (c.GetHeader("Upgrade").empty()) {
        if (c.RawQuery() == "large") return c.Write(std::string(kLargeAnswer, 'x'));
        return MakeJsonResp(c, 200, "reached");
      }
      auto up = c.Upgrade();
      if (!up.ws) return;
      for (;;) {
        WebSocket::ReadResult r = up.ws->Read(5s);
        if (!r.error.empty()) {
          events.Send("read error: " + r.error);
          return;
        }
        session::Req req;
        if (std::string err = session::DecodeReq(r.data, &req); !err.empty()) {
          events.Send("decode error: " + err);
          continue;
        }
        events.Send("decoded " + req.cmd);
        up.ws->Write("ok " + req.cmd);
      }
    });
    router.AccessLogger().SetOutput([](std::string_view) {});
    server = std::make_unique<Server>(std::move(router), ServerLimits{kDeadline, kDeadline, kMaxConnections});
    const std::string dir = testing::CertDir();
    if (std::string err = server->Listen("127.0.0.1:0", dir + "/server.pem", dir + "/server.key");
        !err.empty())
      throw std::runtime_error(err);
    std::thread([this] { server->Serve(); }).detach();
  }

  std::unique_ptr<Server> server;
  util::Chan<std::string> events{100};
  std::mutex mu;
  std::string log;
};

class LimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static Harness* const harness = new Harness;
    h_ = harness;
    port_ = h_->server->Port();
  }

  std::unique_ptr<testing::TlsConn> Open() {
    std::string err;
    auto conn = testing::TlsConn::Open(port_, &err);
    if (conn == nullptr) throw std::runtime_error(err);
    return conn;
  }

  std::unique_ptr<testing::WsClient> Dial(bool deflate = false) {
    testing::Response hs;
    std::string err;
    auto ws = testing::WsClient::Dial(port_, kRoute, {}, deflate, &hs, &err);
    if (ws == nullptr) throw std::runtime_error(err);
    return ws;
  }

  // The next outcome the server's handler reported.
  std::string Event() {
    auto e = h_->events.RecvFor(5s);
    return e ? *e : "no event";
  }

  std::string Log() {
    std::lock_guard<std::mutex> lock(h_->mu);
    return h_->log;
  }

  // How long the server took to close a connection the peer keeps open.
  static std::chrono::milliseconds ClosedAfter(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  }

  Harness* h_ = nullptr;
  int port_ = 0;
};

TEST_F(LimitsTest, HostilePeersAreBoundedAndTheServiceGoesOn) {
  struct Case {
    const char* name;
    std::function<void()> attack;
  };
  const Case cases[] = {
      {"idle connection after the handshake is closed at the deadline",
       [&] {
         auto conn = Open();
         const auto start = Clock::now();
         EXPECT_TRUE(conn->WaitClosed(3000));
         EXPECT_GE(ClosedAfter(start), kDeadline - 50ms);
         EXPECT_LT(ClosedAfter(start), 2s);
       }},
      {"request head trickling in is closed at the deadline",
       [&] {
         auto conn = Open();
         const auto start = Clock::now();
         ASSERT_EQ(conn->Send("GET / HTTP/1.1\r\nHost: localhost\r\n"), "");
         bool closed = false;
         while (!closed && Clock::now() - start < 3s) {
           closed = !conn->Send("X-Slow: 1\r\n").empty() || conn->WaitClosed(30);
         }
         EXPECT_TRUE(closed);
         EXPECT_GE(ClosedAfter(start), kDeadline - 50ms);
         EXPECT_LT(ClosedAfter(start), 2s);
       }},
      {"request body past the cap is refused from its announced length",
       [&] {
         const std::string head =
             "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: " + std::to_string(kMaxRequestBody + 1) +
             "\r\n\r\n";
         EXPECT_THAT(testing::RawExchange(port_, head, 2000), StartsWith("HTTP/1.1 413 "));
       }},
      {"connections past the cap are refused while earlier ones work",
       [&] {
         std::vector<std::unique_ptr<testing::WsClient>> held;
         for (int i = 0; i < kMaxConnections; ++i) held.push_back(Dial());
         std::string err;
         EXPECT_EQ(testing::TlsConn::Open(port_, &err), nullptr);
         EXPECT_THAT(Log(), HasSubstr("connections open, the limit: refused 1 new connection(s)"));
         for (auto& ws : held) {
           std::string data;
           ASSERT_EQ(ws->WriteText(R"({"cmd":"heart"})"), "");
           ASSERT_EQ(ws->Read(&data), "");
           EXPECT_EQ(data, "ok heart");
           EXPECT_EQ(Event(), "decoded heart");
         }
         held.clear();
         for (int i = 0; i < kMaxConnections; ++i) EXPECT_THAT(Event(), StartsWith("read error: "));
       }},
      {"peer that pipelines requests and never reads the answers is dropped at the deadline",
       [&] {
         auto conn = Open();
         std::string requests;
         for (int i = 0; i < 1000; ++i)
           requests += std::string("GET ") + kRoute + "?large HTTP/1.1\r\nHost: localhost\r\n\r\n";
         ASSERT_EQ(conn->Send(requests), "");  // tens of KiB: the kernel takes them at once
         // Megabytes of answers go unread: the server's write blocks within
         // moments, the deadline starts then.
         const auto start = Clock::now();
         while (h_->server->Connections() != 0 && Clock::now() - start < 3s) std::this_thread::sleep_for(5ms);
         EXPECT_EQ(h_->server->Connections(), 0);
         EXPECT_GE(ClosedAfter(start), kDeadline - 50ms);
         EXPECT_LT(ClosedAfter(start), 2s);
       }},
      {"message at the cap is read, one byte more fails the read",
       [&] {
         auto ws = Dial();
         std::string data;
         ASSERT_EQ(ws->WriteText(PaddedMessage(WebSocket::kMaxMessage)), "");
         ASSERT_EQ(ws->Read(&data), "");
         EXPECT_EQ(Event(), "decoded pad");
         ASSERT_EQ(ws->WriteText(PaddedMessage(WebSocket::kMaxMessage + 1)), "");
         EXPECT_EQ(Event(), "read error: websocket: read limit exceeded");
         EXPECT_NE(ws->Read(&data), "");  // the connection is dropped
       }},
      {"compressed message that inflates past the cap fails the read",
       [&] {
         auto ws = Dial(/*deflate=*/true);
         ASSERT_EQ(ws->WriteText(PaddedMessage(4 << 20)), "");  // a few KiB on the wire
         EXPECT_EQ(Event(), "read error: websocket: read limit exceeded");
       }},
      {"message nested past the depth cap fails the decoder",
       [&] {
         auto ws = Dial();
         std::string data;
         ASSERT_EQ(ws->WriteText(NestedMessage(64)), "");
         EXPECT_EQ(Event(), "decoded deep");
         ASSERT_EQ(ws->WriteText(NestedMessage(65)), "");
         EXPECT_EQ(Event(), "decode error: json: exceeded max depth");
         // Brackets inside strings are text, not nesting.
         ASSERT_EQ(ws->WriteText(R"({"cmd":"text","x":")" + std::string(1000, '[') + "\"}"), "");
         EXPECT_EQ(Event(), "decoded text");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.attack();
    // Nothing stays behind, and the service answers as before.
    const auto start = Clock::now();
    while (h_->server->Connections() != 0 && Clock::now() - start < 3s) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(h_->server->Connections(), 0);
    const testing::Response r = testing::Request(port_, "GET", kRoute);
    EXPECT_EQ(r.status, 200);
    EXPECT_THAT(r.body, HasSubstr("reached"));
  }
}

}  // namespace
}  // namespace teleop::http
