#pragma once

// A whole service in the test: the real HTTPS server with the session engine
// behind the route, the fake driver and the fake cloud as its peers, and the
// TLS websocket client as the page.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "cloud/grpc_client.h"
#include "conf/config.h"
#include "fake_cloud/fake_cloud.h"
#include "fake_driver/fake_driver.h"
#include "http/router.h"
#include "http/server.h"
#include "http/tls_client.h"
#include "log/log.h"
#include "mainarm/log_recorder.h"
#include "session/session.h"
#include "session/tele_control.h"

namespace teleop::session::testing {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using teleop::testing::FakeDriver;
using teleop::testing::FakeReply;
using teleop::testing::WsClient;

inline constexpr const char* kRobotId = "8d0e2a52-3c8f-4b8e-9a51-0f6c1d2e3a4b";
inline constexpr const char* kUserId = "user-7";

// The robot id's 16 bytes.
inline std::string RobotBytes() {
  return std::string("\x8d\x0e\x2a\x52\x3c\x8f\x4b\x8e\x9a\x51\x0f\x6c\x1d\x2e\x3a\x4b", 16);
}

// Polls pred until it holds or the time is up.
inline bool Eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 5s) {
  for (const auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
}

class TeleControlTest : public ::testing::Test {
 protected:
  // Small periods keep the tests short; the fixed waits stay as they are.
  virtual void Configure(conf::RunConfig& config) {
    conf::ServerConfig& s = config.Server;
    s.WsHeartInterval = 5;
    s.HeartBeatSecInterval = 1;
    s.SessionHeartbeatInterval = 1;
    s.HeartNotRecvAllow = 5;
    s.AllowDelay = 1000;
    s.CheckStateInterval = 20;
    s.FeedBackSendInterval = 50;
    s.OpenForceFeedBack = 0;
    config.SocketServer.ErrTimes = 10;
  }
  // The engine's own bounds, set before the server serves.
  virtual void ConfigureEngine(Engine&) {}

  void SetUp() override {
    logs_.Clear();
    log::GetLogger().SetLevel(log::Level::kDebug);
    http::SetMode("release");
    cloud_.ConfigureClients();
    conf::RunConfig config;
    config.SocketServer.StreamPort = driver_.StreamAddress();
    config.SocketServer.CallPort = driver_.CallAddress();
    Configure(config);
    cloud::ResetClientsForTest();
    cloud::Clients clients;
    ASSERT_EQ(cloud::InitArmControlStreamServerClient(conf::Get().EnvsConfig.TunnelOutter.Addr, &clients),
              "");
    ASSERT_EQ(
        cloud::InitializeSessionManageServiceClient(conf::Get().EnvsConfig.SessionServer.Addr, &clients), "");
    engine_ = std::make_unique<Engine>(Engine{state_, config, clients});
    ConfigureEngine(*engine_);
    // The server serves until the process ends (each test is a process).
    auto* server = new http::Server(
        http::Setup({"https://page.example.com"},
                    [engine = engine_.get()](http::Context& c) { TeleControl(*engine, c); }));
    const std::string dir = teleop::testing::CertDir();
    ASSERT_EQ(server->Listen("127.0.0.1:0", dir + "/server.pem", dir + "/server.key"), "");
    port_ = server->Port();
    std::thread([server] { server->Serve(); }).detach();
  }

  void TearDown() override {
    page_.reset();
    // Every session has ended and cleaned up before the engine goes.
    EXPECT_TRUE(Shutdown(*engine_, 20s)) << logs_.All();
  }

  std::string Target(const std::string& robot = kRobotId, const std::string& user = kUserId) const {
    return std::string(http::kTeleControlPath) + "?robot_id=" + robot + "&userId=" + user;
  }

  // Opens the page's websocket; null with a failure otherwise.
  std::unique_ptr<WsClient> Dial(const std::string& target) {
    teleop::testing::Response hs;
    std::string err;
    auto ws = WsClient::Dial(port_, target, {}, false, &hs, &err);
    EXPECT_NE(ws, nullptr) << err;
    return ws;
  }
  // Opens the page's websocket; set-up then runs without the test waiting for it.
  void OpenPage() {
    page_ = Dial(Target());
    ASSERT_NE(page_, nullptr);
  }
  // Opens a session and waits until its tasks run.
  void Open() {
    OpenPage();
    ASSERT_NE(page_, nullptr);
    ASSERT_TRUE(logs_.WaitFor("INFO after UpdateSessionState", 5s)) << logs_.All();
    ASSERT_TRUE(cloud_.WaitUntil(
        [&] { return cloud_.ArmStreams().open() == 1 && cloud_.KeepAliveStreams().open() == 1; }, 5s));
  }

  // The next page message; null JSON when none came in time or the page is closed.
  Json Next(WsClient& ws, std::chrono::milliseconds timeout = 5s) {
    std::string data;
    if (!ws.ReadFor(&data, timeout).empty()) return Json();
    return Json::parse(data);
  }
  Json Next(std::chrono::milliseconds timeout = 5s) { return Next(*page_, timeout); }
  // "code text" of a page message's abnormal message.
  static std::string Abnormal(const Json& msg) {
    if (!msg.is_object()) return "<none>";
    const Json& ab = msg["data"]["abnormal_message"];
    if (!ab.is_object()) return "<no abnormal message>";
    return ab.value("error_code", "") + " " + ab.value("error_massage", "");
  }
  // Whether the page's connection ends within the time.
  static bool Closed(WsClient& ws, std::chrono::milliseconds timeout = 5s) {
    std::string data;
    for (const auto end = std::chrono::steady_clock::now() + timeout;
         std::chrono::steady_clock::now() < end;) {
      const std::string err = ws.ReadFor(&data, 100ms);
      if (err.empty() || err == "timeout") continue;
      return true;
    }
    return false;
  }
  // Waits until the session lock is free again (the clean-up has finished).
  bool SessionEnded(std::chrono::milliseconds timeout = 15s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (!state_.teleMutex.Held()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  mainarm::LogRecorder& logs_ = mainarm::LogRecorder::Install();
  FakeDriver driver_;
  // A small flow-control window, so that a cloud that stops reading stalls
  // the service's sends after a few kilobytes.
  fake_cloud::FakeCloud cloud_{fake_cloud::Options{.tls = true, .stream_window = 16 << 10}};
  SharedState state_;
  std::unique_ptr<Engine> engine_;
  int port_ = 0;
  std::unique_ptr<WsClient> page_;
};

}  // namespace teleop::session::testing
