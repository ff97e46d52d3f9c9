// SIGTERM to the built service while its session waits on a driver that
// never answers: the session is cancelled, the force feedback off still
// reaches the driver, the cloud session is closed, and the process exits 0
// in time.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/child_process.h"
#include "fake_cloud/fake_cloud.h"
#include "fake_driver/fake_driver.h"
#include "http/tls_client.h"

namespace teleop::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Counts overlapping matches, because each search restarts one byte after the last hit: "aa" in
// "aaa" gives 2.
int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Makes the driver hang on the fifth request, then sends SIGTERM and checks that shutdown still
// turns force feedback off, closes the cloud session and exits 0.
TEST(StopSignal, EndsASessionWaitingOnASilentDriverAndExitsCleanly) {
  FakeDriver driver;
  fake_cloud::FakeCloud cloud;
  // mkdtemp replaces the XXXXXX in place, so tmpl holds the created directory's path afterwards.
  char tmpl[] = "/tmp/teleop-stop-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  const std::string certs = CertDir();
  // HttpPort 0 lets the OS pick the port; the test reads it back with WaitForListeningPort.
  std::ofstream(dir / "run.yaml")
      << "Server:\n  RunMode: release\n  LogLevel: info\n  ServerHost: 127.0.0.1\n  HttpPort: 0\n"
      << "  CertFile: " << certs << "/server.pem\n  KeyFile: " << certs << "/server.key\n"
      << "  AllowDelay: 200\n  CheckStateInterval: 100\n  HeartBeatSecInterval: 1\n"
      << "  SessionHeartbeatInterval: 1\n  HeartNotRecvAllow: 5\n  WsHeartInterval: 30\n"
      << "  FeedBackSendInterval: 20\n  OpenForceFeedBack: 0\n  AllowOrigins: [https://page.example.com]\n"
      << "SocketServer:\n  StreamPort: " << driver.StreamAddress() << "\n  CallPort: " << driver.CallAddress()
      << "\n  ErrTimes: 5\n";
  // Both cloud endpoints point at the same FakeCloud over TLS, so the session client and the arm
  // stream both reach it.
  std::ofstream(dir / "envs.yaml") << "TunnelOutter:\n  Addr:\n    Url: " << cloud.target()
                                   << "\n    IsSecure: true\nSessionServer:\n  Addr:\n    Url: "
                                   << cloud.target() << "\n    IsSecure: true\n";
  const std::string envs = (dir / "envs.yaml").string();
  // The same envs file serves as both the main and the fallback config, and the CA bundle is the
  // test CA, so the child trusts the fake cloud.
  ChildProcess child(TELEOP_BIN, {"-c", (dir / "run.yaml").string()},
                     {{"TELEOP_TEST_ENVS_CONFIG", envs},
                      {"TELEOP_TEST_ENVS_FALLBACK", envs},
                      {"TELEOP_TEST_CA_BUNDLE", certs + "/ca.pem"}},
                     dir.string());
  ASSERT_TRUE(child.WaitForErr("start http server listening on", 30s)) << child.Err();
  const int port = child.WaitForListeningPort(5s);
  ASSERT_NE(port, 0) << child.Err();

  Response hs;
  std::string err;
  const std::string target =
      "/ws/v1/stream/tele_control?robot_id=8d0e2a52-3c8f-4b8e-9a51-0f6c1d2e3a4b&userId=u";
  auto page = WsClient::Dial(port, target, {{"Origin", "https://page.example.com"}}, false, &hs, &err);
  ASSERT_NE(page, nullptr) << err;
  ASSERT_TRUE(child.WaitForErr("after UpdateSessionState", 10s)) << child.Err();
  // These are the four driver requests made while the session starts, before the page sends
  // anything.
  ASSERT_EQ(driver.WaitForRequests(4, 5s).size(), 4u);
  // With no reply scripted, the next GetMainArmId request is left unanswered, which keeps the
  // session waiting.
  driver.SetReply(robot_ping::GetMainArmId, FakeReply::None());
  ASSERT_EQ(page->WriteText(R"({"cmd":"search_mainarm_id"})"), "");
  ASSERT_EQ(driver.WaitForRequests(5, 5s).size(), 5u);

  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
  EXPECT_EQ(child.Wait(15s), 0) << child.Err();
  // The end pause (1 s), the rest quick.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
  const std::string log = child.Err();
  // One log line comes from session set-up and one from the stop path.
  EXPECT_EQ(Occurrences(log, "[INFO] send open force feed back req: "), 2) << log;  // set-up's, the stop's
  EXPECT_TRUE(driver.WaitDisconnected(2s));
  const auto requests = driver.Requests();
  // The six requests are the four set-up requests, the unanswered search and the final force
  // feedback request.
  ASSERT_EQ(requests.size(), 6u) << log;
  EXPECT_EQ(requests.back().msg.requesttype(), robot_ping::OpenForceFeedback);
  // The last request has to switch force feedback off, not on.
  EXPECT_FALSE(requests.back().msg.openforcefeedback());
  EXPECT_EQ(Occurrences(log, "[INFO] ctx cancel"), 1) << log;
  EXPECT_EQ(Occurrences(log, "the session did not end in time"), 0) << log;
  // Exactly one CloseSession shows the cloud session was ended once during shutdown.
  EXPECT_EQ(cloud.CloseSessionRequests().size(), 1u);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace teleop::testing
