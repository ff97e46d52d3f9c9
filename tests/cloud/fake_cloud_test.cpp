// The fake cloud's own scripts, which later tests rely on.

#include <google/protobuf/util/message_differencer.h>
#include <google/protobuf/util/time_util.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "cloud/clients.h"
#include "cloud/grpc_client.h"
#include "fake_cloud/fake_cloud.h"
#include "test_util.h"

namespace teleop::cloud::testing {
namespace {

using arm_control::ArmTele;
using google::protobuf::util::MessageDifferencer;
using google::protobuf::util::TimeUtil;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

class FakeCloudTest : public CloudTest {};

// The timestamp and the 16-byte token are fixed so that the echoed header can be compared whole
// against the one sent.
ArmTele Request(arm_control::ControlType type, int64_t count) {
  ArmTele msg;
  msg.set_control_type(type);
  msg.mutable_req_header()->set_count(count);
  *msg.mutable_req_header()->mutable_timestamp() = TimeUtil::MillisecondsToTimestamp(1700000000123);
  msg.mutable_req_header()->mutable_token()->set_uuid(std::string(16, '\x5a'));
  return msg;
}

TEST_F(FakeCloudTest, ArmStreamScripts) {
  fake_cloud::FakeCloud cloud({.tls = false});
  cloud.ConfigureClients();
  ASSERT_EQ(InitArm(), "");
  // Three scripts are set up: lock_slave_arm is refused with a message, cancel_task gets no ack,
  // and start_tele_control's ack is delayed 300 ms.
  fake_cloud::AckScript refuse, silent, late;
  refuse.result = false;
  refuse.error_msg = "locked by other";
  silent.mode = fake_cloud::AckScript::Mode::kNone;
  late.delay = milliseconds(300);
  cloud.SetAck(arm_control::lock_slave_arm, refuse);
  cloud.SetAck(arm_control::cancel_task, silent);
  cloud.SetAck(arm_control::start_tele_control, late);

  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + seconds(10));
  auto stream = armControlClient()->ArmTeleStream(&ctx);
  ArmTele reply;

  // Heartbeat: its own header comes back, the ack carries the cloud's time.
  const ArmTele beat = Request(arm_control::heart_beat, 1);
  ASSERT_TRUE(stream->Write(beat));
  ASSERT_TRUE(stream->Read(&reply));
  EXPECT_TRUE(MessageDifferencer::Equals(reply.req_header(), beat.req_header()));
  EXPECT_EQ(reply.control_type(), arm_control::heart_beat);
  EXPECT_EQ(reply.ack().count(), 1);
  EXPECT_TRUE(reply.ack().result());
  // The ack's timestamp is the cloud's current time, so it must fall within 5 s of now.
  EXPECT_LT(TimeUtil::DurationToMilliseconds(TimeUtil::GetCurrentTime() - reply.ack().timestamp()), 5000);

  ASSERT_TRUE(stream->Write(Request(arm_control::lock_slave_arm, 2)));
  ASSERT_TRUE(stream->Read(&reply));
  EXPECT_EQ(reply.control_type(), arm_control::lock_slave_arm);
  EXPECT_EQ(reply.ack().count(), 2);
  EXPECT_FALSE(reply.ack().result());
  EXPECT_EQ(reply.ack().errormsg(), "locked by other");

  // cancel_task gets no answer; start_tele_control's comes after its delay.
  const auto sent = Clock::now();
  ASSERT_TRUE(stream->Write(Request(arm_control::cancel_task, 3)));
  ASSERT_TRUE(stream->Write(Request(arm_control::start_tele_control, 4)));
  ASSERT_TRUE(stream->Read(&reply));
  // The first reply after both writes is start_tele_control's. It arrives at least 250 ms later,
  // which allows for the 300 ms delay, and it proves cancel_task got nothing.
  EXPECT_GE(Clock::now() - sent, milliseconds(250));
  EXPECT_EQ(reply.ack().count(), 4);

  // State reports: numbered, no ack, the state as given.
  arm_control::StateData state;
  state.mutable_slave_arm_state()->set_lock(true);
  // PushState returns the count it stamped on the report, then moves on to the next count: 99,
  // then 100.
  cloud.SetNextStateCount(99);
  EXPECT_EQ(cloud.PushState(state), 99);
  EXPECT_EQ(cloud.PushState(state), 100);
  for (int64_t count : {99, 100}) {
    ASSERT_TRUE(stream->Read(&reply));
    EXPECT_FALSE(reply.has_ack());
    EXPECT_EQ(reply.req_header().count(), count);
    EXPECT_TRUE(reply.req_massage().state_data().slave_arm_state().lock());
  }

  // The service's ack of a report is recorded and not answered.
  ArmTele ack = Request(arm_control::unknow_control_type, 100);
  ack.mutable_ack()->set_count(100);
  ASSERT_TRUE(stream->Write(ack));
  ASSERT_TRUE(cloud.WaitForArmAcks(1, milliseconds(5000)));

  EXPECT_TRUE(cloud.Push(Request(arm_control::jog_move, 42)));
  ASSERT_TRUE(stream->Read(&reply));
  EXPECT_EQ(reply.req_header().count(), 42);

  // Every open arm stream ends with the given status, which the client sees from Finish unchanged.
  cloud.EndArmStreams(grpc::Status(grpc::StatusCode::UNAVAILABLE, "gone"));
  EXPECT_FALSE(stream->Read(&reply));
  grpc::Status st = stream->Finish();
  EXPECT_EQ(st.error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(st.error_message(), "gone");

  EXPECT_TRUE(cloud.WaitUntil([&] { return cloud.ArmStreams().open() == 0; }, milliseconds(5000)));
  // All five client writes are recorded, but the ack is not counted under its control type.
  EXPECT_EQ(cloud.ArmMessages().size(), 5u);
  EXPECT_EQ(cloud.ArmMessages(arm_control::cancel_task).size(), 1u);
  EXPECT_EQ(cloud.ArmMessages(arm_control::unknow_control_type).size(), 0u);
  EXPECT_EQ(cloud.ArmStreams().opened, 1);
  // Nothing is half-closed, because the client never called WritesDone before the cloud ended the
  // stream.
  EXPECT_EQ(cloud.ArmStreams().half_closed, 0);
  // With no arm stream open, Push returns false and PushState returns 0.
  EXPECT_FALSE(cloud.Push(Request(arm_control::jog_move, 43)));
  EXPECT_EQ(cloud.PushState(state), 0);
}

TEST_F(FakeCloudTest, SessionScripts) {
  fake_cloud::FakeCloud cloud;
  cloud.ConfigureClients();
  ASSERT_EQ(InitSession(), "");
  auto* stub = sessionManageClient();
  auto deadline = [] { return std::chrono::system_clock::now() + seconds(5); };

  session_manage::OpenSessionResp first, second;
  {
    grpc::ClientContext ctx;
    ctx.set_deadline(deadline());
    ASSERT_TRUE(stub->OpenSession(&ctx, {}, &first).ok());
  }
  {
    grpc::ClientContext ctx;
    ctx.set_deadline(deadline());
    ASSERT_TRUE(stub->OpenSession(&ctx, {}, &second).ok());
  }
  EXPECT_EQ(first.sessionid().uuid().size(), 16u);
  EXPECT_EQ(first.token().uuid().size(), 16u);
  EXPECT_NE(first.token().uuid(), first.sessionid().uuid());
  EXPECT_NE(first.token().uuid(), second.token().uuid());
  // LastSession holds the most recent OpenSession reply.
  EXPECT_TRUE(MessageDifferencer::Equals(cloud.LastSession(), second));

  cloud.SetOpenSessionError(grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "busy"));
  {
    grpc::ClientContext ctx;
    ctx.set_deadline(deadline());
    session_manage::OpenSessionResp resp;
    grpc::Status st = stub->OpenSession(&ctx, {}, &resp);
    EXPECT_EQ(st.error_code(), grpc::StatusCode::PERMISSION_DENIED);
    EXPECT_EQ(st.error_message(), "busy");
  }
  cloud.SetCloseSessionError(grpc::Status(grpc::StatusCode::NOT_FOUND, "no session"));
  {
    grpc::ClientContext ctx;
    ctx.set_deadline(deadline());
    google::protobuf::Empty empty;
    EXPECT_EQ(stub->CloseSession(&ctx, {}, &empty).error_code(), grpc::StatusCode::NOT_FOUND);
  }

  // Keep-alives: answered active, then inactive, then the stream is ended.
  grpc::ClientContext ctx;
  ctx.set_deadline(deadline());
  auto stream = stub->UpdateSessionState(&ctx);
  session_manage::UpdateSessionStateResp resp;
  ASSERT_TRUE(stream->Write({}));
  ASSERT_TRUE(stream->Read(&resp));
  EXPECT_TRUE(resp.active());
  cloud.SetKeepAliveActive(false);
  ASSERT_TRUE(stream->Write({}));
  ASSERT_TRUE(stream->Read(&resp));
  EXPECT_FALSE(resp.active());
  cloud.SetKeepAliveEnd(grpc::Status(grpc::StatusCode::ABORTED, "expired"));
  ASSERT_TRUE(stream->Write({}));
  EXPECT_FALSE(stream->Read(&resp));
  EXPECT_EQ(stream->Finish().error_code(), grpc::StatusCode::ABORTED);
  // All three keep-alives are recorded, including the one answered by ending the stream.
  EXPECT_EQ(cloud.KeepAlives().size(), 3u);
  // The refused OpenSession is recorded too, making three. The single CloseSession is recorded
  // even though it was answered NOT_FOUND.
  EXPECT_EQ(cloud.OpenSessionRequests().size(), 3u);
  EXPECT_EQ(cloud.CloseSessionRequests().size(), 1u);
}

TEST_F(FakeCloudTest, ShutdownEndsOpenStreams) {
  auto cloud = std::make_unique<fake_cloud::FakeCloud>();
  cloud->ConfigureClients();
  ASSERT_EQ(InitArm(), "");
  ASSERT_EQ(InitSession(), "");
  fake_cloud::AckScript late;
  // A 30 s delay leaves a pending ack, so the shutdown below shows that destruction does not wait
  // for it.
  late.delay = seconds(30);
  cloud->SetDefaultAck(late);

  grpc::ClientContext arm_ctx, session_ctx;
  auto arm = armControlClient()->ArmTeleStream(&arm_ctx);
  auto keepalive = sessionManageClient()->UpdateSessionState(&session_ctx);
  ASSERT_TRUE(arm->Write(Request(arm_control::heart_beat, 1)));
  ASSERT_TRUE(keepalive->Write({}));
  ASSERT_TRUE(cloud->WaitForArmMessages(arm_control::heart_beat, 1, milliseconds(5000)));
  ASSERT_TRUE(cloud->WaitForKeepAlives(1, milliseconds(5000)));

  const auto start = Clock::now();
  cloud.reset();  // a delayed ack is still pending
  EXPECT_LT(Clock::now() - start, seconds(5));
  ArmTele reply;
  EXPECT_FALSE(arm->Read(&reply));
  EXPECT_FALSE(arm->Finish().ok());
  session_manage::UpdateSessionStateResp resp;
  // The keep-alive replies are drained first so that Finish can report the status the shutdown
  // ended the stream with.
  while (keepalive->Read(&resp)) {
  }
  EXPECT_FALSE(keepalive->Finish().ok());
}

}  // namespace
}  // namespace teleop::cloud::testing
