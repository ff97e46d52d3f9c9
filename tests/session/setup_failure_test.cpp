/*
 * Checks what a teleoperation session does when its set-up fails at each stage, and that only one
 * session can run at a time. The table test walks the SetUpFailure rows in order. For each row,
 * Reset restores a working driver, cloud, deadlines and cloud clients, the row's prepare breaks
 * one thing through the public accessors, and a page dials in. The page's single message is then
 * checked, along with how many driver sockets, OpenSession and CloseSession calls and arm streams
 * set-up reached, and that all of them were released. Two further tests cover a refused arm
 * initialisation and the session lock.
 */
#include <gmock/gmock.h>

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include <functional>

#include "tele_fixture.h"

namespace teleop::session::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Builds a reply that sets only its request type and leaves every other field unset; the empty-id
// row and the refused initialisation build on it.
robot_ping::MainArmRespMsg Reply(robot_ping::MainArmClientRequestType type) {
  robot_ping::MainArmRespMsg m;
  m.set_requesttype(type);
  return m;
}

// One row of the set-up failure table: what goes wrong, what the page gets,
// and how far set-up got (and so what the clean-up had to close).
struct SetUpFailure {
  const char* name;
  std::function<void(TeleControlTest&)> prepare;
  std::string target;     // empty: a good query
  std::string reply;      // "code text" of the page's one message, as a prefix
  size_t driver_sockets;  // driver connections the session made
  size_t opened;          // OpenSession calls
  size_t closed;          // CloseSession calls
  const char* log;        // an entry the failure leaves
  int arm_streams = 0;    // arm streams opened (and half-closed by the clean-up)
};

class SetUpFailureTest : public TeleControlTest {
 public:
  // Each row's prepare receives a TeleControlTest&, so these public accessors let it cast back and
  // reach the protected fakes and the engine.
  FakeDriver& driver() { return driver_; }
  fake_cloud::FakeCloud& cloud() { return cloud_; }
  Engine& engine() { return *engine_; }

  // Back to a working driver and cloud between the rows.
  void Reset(const conf::SocketServer& sockets) {
    engine_->config.SocketServer = sockets;
    driver_.SetReply(robot_ping::GetMainArmId, FakeReply::Default());
    cloud_.SetOpenSessionError(grpc::Status::OK);
    cloud_.SetOpenSessionSilent(false);
    engine_->cloudCallDeadline = kCloudCallDeadline;
    engine_->driverCallDeadline = mainarm::kDriverCallDeadline;
    // Rows replace or break the cloud clients, so fresh clients are made for the configured
    // addresses each time, and both inits must return an empty error.
    cloud::ResetClientsForTest();
    ASSERT_EQ(
        cloud::InitArmControlStreamServerClient(conf::Get().EnvsConfig.TunnelOutter.Addr, &engine_->cloud),
        "");
    ASSERT_EQ(cloud::InitializeSessionManageServiceClient(conf::Get().EnvsConfig.SessionServer.Addr,
                                                          &engine_->cloud),
              "");
    // Records, requests and logs are cleared last, after re-initialisation, so each row's counts
    // start at zero.
    cloud_.ClearRecords();
    driver_.ClearRequests();
    logs_.Clear();
  }
};

TEST_F(SetUpFailureTest, EachFailureRepliesAndCleansUpAsFarAsSetUpGot) {
  // The rows follow set-up's order, so the counts rise down the table. The non-UUID row reads the
  // id over both sockets, as its arm-1 log shows, yet fails before OpenSession (2, 0, 0). A
  // refused OpenSession gives 2, 1, 0, and failures after a successful OpenSession give 2, 1, 1.
  const std::vector<SetUpFailure> cases = {
      {"userId missing",
       {},
       std::string(http::kTeleControlPath) + "?robot_id=" + kRobotId,
       "400 request error or robotid or userid is nil",
       0,
       0,
       0,
       "ERROR request error or robotid or userid is nil: <nil> \n"},
      {"state stream unreachable",
       [](TeleControlTest& t) {
         static_cast<SetUpFailureTest&>(t).engine().config.SocketServer.StreamPort = "127.0.0.1:1";
       },
       "", "101300024 connect main arm driver errordial tcp 127.0.0.1:1: connect: connection refused", 0, 0,
       0, "ERROR ErrorCode: 101300024, connect main arm driver error: dial tcp 127.0.0.1:1"},
      {"call socket unreachable",
       [](TeleControlTest& t) {
         // One driver socket is counted because the state stream connected before the call port
         // was refused.
         static_cast<SetUpFailureTest&>(t).engine().config.SocketServer.CallPort = "127.0.0.1:1";
       },
       "", "101300024 connect main arm driver error", 1, 0, 0, "ERROR ErrorCode: 101300024"},
      {"main arm id empty",
       [](TeleControlTest& t) {
         // The id reply carries no id, so set-up stops after both sockets are made but before any
         // cloud call.
         static_cast<SetUpFailureTest&>(t).driver().SetReply(
             robot_ping::GetMainArmId, FakeReply::Message(Reply(robot_ping::GetMainArmId)));
       },
       "", "101300038 init fail to get main arm id", 2, 0, 0,
       "ERROR ErrorCode: 101300038, init fail to get main arm id"},
      {"main arm id never answered",
       [](TeleControlTest& t) {
         auto& test = static_cast<SetUpFailureTest&>(t);
         // A 300 ms driver deadline turns the unanswered id call into a quick failure.
         test.engine().driverCallDeadline = 300ms;
         test.driver().SetReply(robot_ping::GetMainArmId, FakeReply::None());
       },
       "", "101300038 init fail to get main arm id", 2, 0, 0,
       "ERROR ErrorCode: 101300038, init fail to get main arm id"},
      {"robot id not a UUID",
       {},
       std::string(http::kTeleControlPath) + "?robot_id=robot-1&userId=u",
       "400 fail to Parse robotId",
       2,
       0,
       0,
       "INFO init main arm id is arm-1"},
      {"cloud session refused",
       [](TeleControlTest& t) {
         // OpenSession fails, and no CloseSession follows because no session was opened.
         static_cast<SetUpFailureTest&>(t).cloud().SetOpenSessionError(
             grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "robot busy"));
       },
       "", "101300025 open session err rpc error: code = PermissionDenied desc = robot busy", 2, 1, 0,
       "ERROR ErrorCode: 101300025, open session err: rpc error: code = PermissionDenied desc = robot busy"},
      {"cloud session never answered",
       [](TeleControlTest& t) {
         auto& test = static_cast<SetUpFailureTest&>(t);
         // OpenSession is never answered, and the 300 ms deadline ends the call with
         // DeadlineExceeded.
         test.engine().cloudCallDeadline = 300ms;
         test.cloud().SetOpenSessionSilent(true);
       },
       "", "101300025 open session err rpc error: code = DeadlineExceeded", 2, 1, 0,
       "ERROR ErrorCode: 101300025, open session err: rpc error: code = DeadlineExceeded"},
      {"arm stream cannot be opened",
       [](TeleControlTest& t) {
         auto& e = static_cast<SetUpFailureTest&>(t).engine();
         cloud::ResetClientsForTest();
         e.cloud.armConn = nullptr;
         // Init succeeds against the refused port, so the failure shows only when the stream is
         // opened after OpenSession, which then needs one CloseSession.
         ASSERT_EQ(cloud::InitArmControlStreamServerClient({"127.0.0.1:1", false}, &e.cloud), "");
       },
       "", "101300034 open tele errorrpc error: code = Unavailable", 2, 1, 1,
       "ERROR ErrorCode: 101300034, open tele error: rpc error: code = Unavailable"},
      {"keep-alive stream cannot be opened",
       [](TeleControlTest& t) {
         // The session service's connection is lost right after OpenSession.
         static_cast<SetUpFailureTest&>(t).engine().cloud.sessionConn =
             grpc::CreateChannel("127.0.0.1:1", grpc::InsecureChannelCredentials());
       },
       "", "101300027 open update session errorrpc error: code = Unavailable", 2, 1, 1,
       "ERROR ErrorCode: 101300027, open update session error: rpc error: code = Unavailable", 1},
  };
  // The fixture's working sockets are saved here and restored before every row, because two rows
  // break a port.
  const conf::SocketServer sockets = engine_->config.SocketServer;
  for (const SetUpFailure& c : cases) {
    SCOPED_TRACE(c.name);
    Reset(sockets);
    if (c.prepare) c.prepare(*this);
    // An empty target means the fixture's normal query.
    auto page = Dial(c.target.empty() ? Target() : c.target);
    ASSERT_NE(page, nullptr);
    Json msg = Next(*page);
    // The initialisation may wait behind the unanswered id call and miss its
    // hand-over first.
    if (std::string(c.name) == "main arm id never answered" &&
        Abnormal(msg) == "101300037 init main arm false")
      msg = Next(*page);
    EXPECT_THAT(Abnormal(msg), StartsWith(c.reply)) << logs_.All();
    // The id appears in the page's message only when both sockets were made and the id call came
    // back with an id.
    const bool id_read = c.driver_sockets == 2 && std::string(c.name) != "main arm id empty" &&
                         std::string(c.name) != "main arm id never answered";
    EXPECT_EQ(msg["data"]["main_arm_id"], id_read ? "arm-1" : "");
    EXPECT_TRUE(Closed(*page));
    ASSERT_TRUE(SessionEnded());
    EXPECT_EQ(logs_.CountPrefix(c.log), 1) << logs_.All();
    EXPECT_EQ(cloud_.OpenSessionRequests().size(), c.opened);
    EXPECT_EQ(cloud_.CloseSessionRequests().size(), c.closed);
    // Only the keep-alive row opens an arm stream, and the clean-up must half-close each one that
    // was opened.
    EXPECT_TRUE(Eventually([&] { return cloud_.ArmStreams().opened == c.arm_streams; }));
    EXPECT_TRUE(Eventually([&] { return cloud_.ArmStreams().half_closed == c.arm_streams; }));
    // No row reaches an open keep-alive stream, because the last row fails while opening it.
    EXPECT_EQ(cloud_.KeepAliveStreams().opened, 0);
    // Driver requests exist exactly when both sockets were made.
    EXPECT_EQ(!driver_.Requests().empty(), c.driver_sockets == 2);
    // Every driver connection the row made must be dropped within two seconds.
    EXPECT_TRUE(driver_.WaitDisconnected(2s));
    // The session cancellation and its clean-up exist from the query on.
    EXPECT_EQ(logs_.Count("INFO ctx cancel"), std::string(c.name) == "userId missing" ? 0 : 1);
  }
}

TEST_F(SetUpFailureTest, FailedInitialisationEndsTheSessionAndTheClockGetsNoAnswer) {
  robot_ping::MainArmRespMsg refused = Reply(robot_ping::MainArmInit);
  // The driver refuses MainArmInit with an error text that the log entry must quote.
  refused.set_success(false);
  refused.set_error("motor fault");
  driver_.SetReply(robot_ping::MainArmInit, FakeReply::Message(refused));
  page_ = Dial(Target());
  ASSERT_NE(page_, nullptr);
  EXPECT_EQ(Abnormal(Next()), "101300037 init main arm false");
  EXPECT_TRUE(Closed(*page_));
  ASSERT_TRUE(SessionEnded());
  EXPECT_EQ(logs_.Count("ERROR ErrorCode: 101300037, init main arm false, error motor fault"), 1)
      << logs_.All();
  // The link is cancelled: the clock request never reaches the driver.
  EXPECT_EQ(logs_.Count("ERROR sync time error: "), 1);
  for (const auto& r : driver_.Requests()) EXPECT_NE(r.msg.requesttype(), robot_ping::SyncTime);
}

TEST_F(SetUpFailureTest, OneSessionAtATime) {
  Open();
  // A second query arrives while the first session holds the lock.
  const auto r = teleop::testing::Request(port_, "GET", Target());
  // The HTTP status is 200; the refusal is carried in the body's envelope with code 500.
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"code":500,"msg":"get tele mutex fail","data":null})");
  EXPECT_EQ(logs_.CountPrefix("INFO tele get mutex fail, lastTeleTime is 20"), 1) << logs_.All();
  // The running session goes on.
  EXPECT_EQ(page_->WriteText(R"({"cmd":"heart"})"), "");
  EXPECT_FALSE(Closed(*page_, 300ms));
  EXPECT_EQ(cloud_.OpenSessionRequests().size(), 1u);

  // A request that cannot be upgraded gets the websocket layer's answer and
  // the envelope, and frees the lock.
  page_.reset();
  ASSERT_TRUE(SessionEnded());
  const auto plain = teleop::testing::Request(port_, "GET", Target());
  EXPECT_EQ(plain.status, 400);
  EXPECT_THAT(plain.body, HasSubstr(R"({"code":500,"msg":"websocket: the Connection header)"));
  EXPECT_EQ(logs_.CountPrefix("ERROR websocket upgrade error: websocket: the Connection header"), 1);
  // The failed upgrade must not leave the lock held.
  EXPECT_FALSE(state_.teleMutex.Held());
}

}  // namespace
}  // namespace teleop::session::testing
