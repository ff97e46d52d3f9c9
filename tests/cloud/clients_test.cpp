/*
 * Tests how the cloud clients choose plaintext or TLS, report setup failures without caching them,
 * reuse one tunnel connection, and attach the robot id only to the arm stream. Each test runs on
 * the CloudTest fixture, which starts with no clients and with the log captured. The fixture's
 * endpoints in conf::Get() are pointed at a FakeCloud. The clients are then built with InitArm or
 * InitSession and checked with real calls: ProbeArmStream and ProbeOpenSession. What the fake
 * cloud recorded is compared at the end. ResetClients must run before each case so that clients
 * from the previous case are not reused.
 */
#include <gmock/gmock.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "cloud/clients.h"
#include "cloud/grpc_client.h"
#include "fake_cloud/fake_cloud.h"
#include "test_util.h"

namespace teleop::cloud::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::HasSubstr;

constexpr const char* kRobotId = "8d0e2a52-3c8f-4b8e-9a51-0f6c1d2e3a4b";

// Turns a relative timeout into the absolute system_clock deadline that
// ClientContext::set_deadline takes.
std::chrono::system_clock::time_point In(seconds s) { return std::chrono::system_clock::now() + s; }

// Opens the arm stream as a session does, sends a heartbeat and reads its
// answer; returns how the call ended.
grpc::Status ProbeArmStream() {
  grpc::ClientContext ctx;
  ctx.set_deadline(In(seconds(5)));
  // An empty string means the robot id was accepted as call metadata; the
  // HostnameMetadataOnArmStreamOnly test shows it arrives under "hostname".
  EXPECT_EQ(GetOutgoingContext(ctx, kRobotId), "");
  auto stream = armControlClient()->ArmTeleStream(&ctx);
  arm_control::ArmTele beat;
  beat.set_control_type(arm_control::heart_beat);
  beat.mutable_req_header()->set_count(7);
  arm_control::ArmTele reply;
  // The heartbeat is checked only if the stream opened; otherwise Finish reports why it did not.
  // After WritesDone, the reads drain the stream so that Finish can return the server's final
  // status.
  if (stream->Write(beat) && stream->Read(&reply)) {
    EXPECT_EQ(reply.ack().count(), 7);
    stream->WritesDone();
    while (stream->Read(&reply)) {
    }
  }
  return stream->Finish();
}

grpc::Status ProbeOpenSession(session_manage::OpenSessionResp* resp = nullptr) {
  grpc::ClientContext ctx;
  ctx.set_deadline(In(seconds(5)));
  session_manage::OpenSessionReq req;
  req.set_userid("u1");
  session_manage::OpenSessionResp unused;
  // The caller's response is optional; without one, the reply goes into a local that is thrown
  // away.
  return sessionManageClient()->OpenSession(&ctx, req, resp != nullptr ? resp : &unused);
}

class ClientsTest : public CloudTest {};

// The arm stream is reachable only when IsSecure matches the server. For example, {false, true,
// false} is a plaintext client against a TLS server: the call fails UNAVAILABLE and the cloud
// never sees a stream open.
TEST_F(ClientsTest, ArmStreamSecurityFollowsIsSecure) {
  struct Case {
    bool is_secure;
    bool server_tls;
    bool reachable;
  } cases[] = {{false, false, true}, {false, true, false}, {true, true, true}, {true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "IsSecure " << c.is_secure << ", server TLS " << c.server_tls);
    ResetClients();
    fake_cloud::FakeCloud cloud({.tls = c.server_tls});
    conf::Get().EnvsConfig.TunnelOutter.Addr = {cloud.target(), c.is_secure};
    ASSERT_EQ(InitArm(), "");
    grpc::Status st = ProbeArmStream();
    if (c.reachable) {
      EXPECT_TRUE(st.ok()) << st.error_message();
      EXPECT_EQ(cloud.ArmMessages(arm_control::heart_beat).size(), 1u);
    } else {
      EXPECT_EQ(st.error_code(), grpc::StatusCode::UNAVAILABLE) << st.error_message();
      EXPECT_EQ(cloud.ArmStreams().opened, 0);
    }
  }
}

// The session client uses TLS whatever IsSecure says: {false, true, true} still connects, while a
// plaintext server is never reached.
TEST_F(ClientsTest, SessionServiceIsAlwaysTls) {
  struct Case {
    bool is_secure;
    bool server_tls;
    bool reachable;
  } cases[] = {{false, true, true}, {true, true, true}, {false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "IsSecure " << c.is_secure << ", server TLS " << c.server_tls);
    ResetClients();
    fake_cloud::FakeCloud cloud({.tls = c.server_tls});
    conf::Get().EnvsConfig.SessionServer.Addr = {cloud.target(), c.is_secure};
    ASSERT_EQ(InitSession(), "");
    grpc::Status st = ProbeOpenSession();
    if (c.reachable) {
      EXPECT_TRUE(st.ok()) << st.error_message();
    } else {
      EXPECT_EQ(st.error_code(), grpc::StatusCode::UNAVAILABLE) << st.error_message();
    }
    EXPECT_EQ(cloud.OpenSessionRequests().size(), c.reachable ? 1u : 0u);
  }
}

// Each broken bundle fails the session client, and fails the arm client only when the arm endpoint
// is secure.
TEST_F(ClientsTest, UnusableCaBundle) {
  const std::string dir = ::testing::TempDir();
  const std::string missing = dir + "teleop-no-such-bundle.pem";
  const std::string empty = dir + "teleop-empty-bundle.pem";
  std::ofstream(empty).close();
  struct Case {
    std::string path;
    std::string err;
  } cases[] = {
      {missing, "open " + missing + ": no such file or directory"},
      {dir, "read " + dir + ": is a directory"},
      // gRPC would fall back to its own roots; an empty bundle must fail instead.
      {empty, "credentials: failed to append certificates"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The third argument, 1, overwrites the bundle path left by the fixture or by the previous
    // case.
    setenv("TELEOP_TEST_CA_BUNDLE", c.path.c_str(), 1);
    conf::Get().EnvsConfig.SessionServer.Addr = {"127.0.0.1:1", false};

    // A plaintext arm endpoint needs no bundle; the session client always does.
    ResetClients();
    conf::Get().EnvsConfig.TunnelOutter.Addr = {"127.0.0.1:1", false};
    EXPECT_EQ(InitArm(), "");
    EXPECT_NE(armControlClient(), nullptr);
    // The session client loads the bundle even though its endpoint says IsSecure false. The bare
    // load error is returned and the stub stays null.
    EXPECT_EQ(InitSession(), c.err);
    EXPECT_EQ(sessionManageClient(), nullptr);
    EXPECT_THAT(Log(), HasSubstr("[ERROR] net.crt err: " + c.err + " "));

    ResetClients();
    conf::Get().EnvsConfig.TunnelOutter.Addr.IsSecure = true;
    // For the arm client the same load error comes back with a "unable to load ca-certificates: "
    // prefix.
    EXPECT_EQ(InitArm(), "unable to load ca-certificates: " + c.err);
    EXPECT_EQ(armControlClient(), nullptr);
    // ConnectTunnel fails the same way, leaving the connection null.
    EXPECT_EQ(ConnectTunnel().conn, nullptr);
  }
}

TEST_F(ClientsTest, RejectedTargetIsReportedAndNotCached) {
  conf::Get().EnvsConfig.SessionServer.Addr = {"", true};
  // An empty URL is rejected, and the error ends with the empty target itself.
  EXPECT_EQ(InitSession(), "the target uri is not valid: ");
  EXPECT_EQ(sessionManageClient(), nullptr);
  EXPECT_THAT(Log(), HasSubstr("[ERROR] net.Connect err: the target uri is not valid: "));

  conf::Get().EnvsConfig.TunnelOutter.Addr = {"", false};
  EXPECT_EQ(InitArm(), "the target uri is not valid: ");
  EXPECT_EQ(armControlClient(), nullptr);

  // Nothing was cached: a usable target is taken on the next try.
  fake_cloud::FakeCloud cloud({.tls = false});
  conf::Get().EnvsConfig.TunnelOutter.Addr.Url = cloud.target();
  // After the failures above, the same call with a usable URL succeeds. This shows the failed
  // attempts left nothing cached.
  ASSERT_EQ(InitArm(), "");
  EXPECT_TRUE(ProbeArmStream().ok());
}

TEST_F(ClientsTest, ConnectTunnelIsMadeOnce) {
  fake_cloud::FakeCloud cloud({.tls = false});
  conf::Get().EnvsConfig.TunnelOutter.Addr = {cloud.target(), false};
  Connection first = ConnectTunnel();
  ASSERT_EQ(first.err, "");
  ASSERT_NE(first.conn, nullptr);
  // It starts connecting without being asked by a call.
  EXPECT_TRUE(first.conn->WaitForConnected(In(seconds(5))));

  // Later calls return the cached connection even when the endpoint changed.
  conf::Get().EnvsConfig.TunnelOutter.Addr = {"127.0.0.1:1", true};
  // Even though the endpoint now points at an unusable secure address, the first connection is
  // returned.
  EXPECT_EQ(ConnectTunnel().conn, first.conn);
  ASSERT_EQ(InitArm(), "");
  // InitArm still succeeds and the stream works, because the arm client is built on the cached
  // tunnel connection rather than the new address.
  EXPECT_TRUE(ProbeArmStream().ok());
}

TEST_F(ClientsTest, HostnameMetadataOnArmStreamOnly) {
  fake_cloud::FakeCloud cloud;
  cloud.ConfigureClients();
  ASSERT_EQ(InitArm(), "");
  ASSERT_EQ(InitSession(), "");

  ASSERT_TRUE(ProbeArmStream().ok());
  session_manage::OpenSessionResp session;
  ASSERT_TRUE(ProbeOpenSession(&session).ok());
  {
    grpc::ClientContext ctx;
    ctx.set_deadline(In(seconds(5)));
    auto stream = sessionManageClient()->UpdateSessionState(&ctx);
    session_manage::UpdateSessionStateReq keepalive;
    *keepalive.mutable_sessionid() = session.sessionid();
    session_manage::UpdateSessionStateResp resp;
    ASSERT_TRUE(stream->Write(keepalive));
    ASSERT_TRUE(stream->Read(&resp));
    EXPECT_TRUE(resp.active());
    stream->WritesDone();
    while (stream->Read(&resp)) {
    }
    EXPECT_TRUE(stream->Finish().ok());
  }
  {
    grpc::ClientContext ctx;
    ctx.set_deadline(In(seconds(5)));
    session_manage::CloseSessionReq req;
    *req.mutable_sessionid() = session.sessionid();
    google::protobuf::Empty empty;
    EXPECT_TRUE(sessionManageClient()->CloseSession(&ctx, req, &empty).ok());
  }

  // A half_closed count of 1 on each stream shows the WritesDone calls reached the server.
  EXPECT_EQ(cloud.ArmStreams().half_closed, 1);
  EXPECT_EQ(cloud.KeepAliveStreams().half_closed, 1);
  auto arm = cloud.Calls(fake_cloud::kArmTeleStream);
  ASSERT_EQ(arm.size(), 1u);
  EXPECT_EQ(arm[0].metadata.count("hostname"), 1u);
  EXPECT_EQ(arm[0].metadata.find("hostname")->second, kRobotId);
  // The three session methods must each arrive once and carry no hostname header.
  for (const char* method :
       {fake_cloud::kOpenSession, fake_cloud::kUpdateSessionState, fake_cloud::kCloseSession}) {
    auto calls = cloud.Calls(method);
    ASSERT_EQ(calls.size(), 1u) << method;
    EXPECT_EQ(calls[0].metadata.count("hostname"), 0u) << method;
  }
}

TEST_F(ClientsTest, OutgoingContextRefusesValuesThatCannotBeHeaders) {
  // A newline, a DEL byte and non-ASCII bytes are each rejected. Printable ASCII, including spaces
  // and punctuation, is accepted.
  for (const std::string& id : {std::string("robot\n1"), std::string("r\x7f"), std::string("r\xc3\xa9")}) {
    grpc::ClientContext ctx;
    EXPECT_EQ(GetOutgoingContext(ctx, id),
              "header key \"hostname\" contains value with non-printable ASCII characters");
  }
  grpc::ClientContext ctx;
  EXPECT_EQ(GetOutgoingContext(ctx, "any printable text ~!"), "");
}

TEST_F(ClientsTest, EndpointConnections) {
  fake_cloud::FakeCloud cloud({.tls = false});
  const conf::GrpcEndpoint endpoint{cloud.target(), false};

  Connection lazy = GetGrpcConnection(endpoint);
  ASSERT_EQ(lazy.err, "");
  std::this_thread::sleep_for(milliseconds(200));
  // Unlike ConnectTunnel, GetGrpcConnection leaves the channel idle until a call needs it.
  EXPECT_EQ(lazy.conn->GetState(false), GRPC_CHANNEL_IDLE);  // does not start connecting

  // Errors from this path carry a "failed to dial gRPC server: " prefix, which InitSession's error
  // does not have.
  EXPECT_EQ(GetGrpcConnection({"", false}).err, "failed to dial gRPC server: the target uri is not valid: ");
  setenv("TELEOP_TEST_CA_BUNDLE", "/nonexistent/bundle.pem", 1);
  const std::string ca_err =
      "unable to load ca-certificates: open /nonexistent/bundle.pem: no such file or directory";
  EXPECT_EQ(GetGrpcConnection({cloud.target(), true}).err, ca_err);
}

}  // namespace
}  // namespace teleop::cloud::testing
