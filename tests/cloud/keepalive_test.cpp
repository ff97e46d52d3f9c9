#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "cloud/grpc_client.h"
#include "fake_cloud/fake_cloud.h"
#include "ping_relay.h"
#include "test_util.h"

namespace teleop::cloud::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class KeepaliveTest : public CloudTest {};

// The one slow test: an idle channel with no call pings every 10 s and stays
// connected. The window covers a third ping, which only goes out when the
// core's limit of two pings without data is lifted.
TEST_F(KeepaliveTest, IdleChannelPingsEveryTenSeconds) {
  fake_cloud::FakeCloud cloud({.tls = false});
  PingRelay relay(cloud.port());
  conf::Get().EnvsConfig.TunnelOutter.Addr = {"127.0.0.1:" + std::to_string(relay.port()), false};
  Connection tunnel = ConnectTunnel();
  ASSERT_EQ(tunnel.err, "");
  ASSERT_TRUE(tunnel.conn->WaitForConnected(std::chrono::system_clock::now() + seconds(5)));
  const auto ready = std::chrono::steady_clock::now();

  std::this_thread::sleep_for(seconds(35));

  const auto pings = relay.Pings();
  std::string times;  // ms after READY, for the failure message
  for (const auto& t : pings) {
    times += std::to_string(std::chrono::duration_cast<milliseconds>(t - ready).count()) + " ms ";
  }
  EXPECT_EQ(pings.size(), 3u) << times;  // at about 10, 20 and 30 s
  auto previous = ready;
  for (const auto& t : pings) {
    EXPECT_GE(t - previous, milliseconds(9000)) << times;
    previous = t;
  }
  EXPECT_EQ(tunnel.conn->GetState(false), GRPC_CHANNEL_READY);
  EXPECT_EQ(relay.connections(), 1);  // never dropped by a GOAWAY
  EXPECT_EQ(cloud.Calls().size(), 0u);
}

}  // namespace
}  // namespace teleop::cloud::testing
