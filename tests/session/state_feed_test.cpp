// The state feed through the real server: the cloud's state reports become
// page messages.

#include <gmock/gmock.h>

#include <cmath>

#include "command_fixture.h"

namespace teleop::session::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr double kDegrees = 57.29577951308232;

double Radians(double degrees) { return degrees / kDegrees; }

class StateFeedTest : public CommandTest {
 protected:
  // Pushes a report; returns the error replies of its turn, and its page
  // message in *page (the reports here carry no abnormal message, so the
  // first message without one is the page message).
  std::vector<std::string> Report(const arm_control::StateData& sd, Json* page = nullptr) {
    cloud_.PushState(sd);
    std::vector<std::string> errors;
    for (;;) {
      Json msg = Next();
      if (msg.is_null()) {
        ADD_FAILURE() << "no page message";
        return errors;
      }
      if (msg["data"]["abnormal_message"].is_null()) {
        if (page != nullptr) *page = msg;
        return errors;
      }
      errors.push_back(Abnormal(msg));
    }
  }
  static arm_control::StateData Joint(ControlState server_state, int index, double degrees) {
    std::vector<double> positions(6, 0.0);
    positions[index] = Radians(degrees);
    return SlaveState(server_state, positions);
  }
};

// Every hundredth count is answered with the report's own header.
TEST_F(StateFeedTest, AnswersEveryHundredthCount) {
  for (int64_t count : {0, 50, 100, 101, 200}) {
    cloud_.SetNextStateCount(count);
    Report(SlaveState(arm_control::unknow_control_state, {}));
  }
  ASSERT_TRUE(cloud_.WaitForArmAcks(3, 5s));
  std::this_thread::sleep_for(100ms);
  std::vector<int64_t> counts;
  for (const auto& a : cloud_.ArmAcks()) {
    counts.push_back(a.ack().count());
    EXPECT_EQ(a.req_header().count(), a.ack().count());
    EXPECT_EQ(a.req_header().token().uuid(), cloud_.LastSession().token().uuid());
    EXPECT_TRUE(a.ack().result());
    EXPECT_EQ(a.control_type(), arm_control::unknow_control_type);
    EXPECT_FALSE(a.has_req_massage());
  }
  EXPECT_THAT(counts, ElementsAre(0, 100, 200));
}

// The page message: the slave arm's state, the main arm's flags and the
// angle differences in degrees.
TEST_F(StateFeedTest, PageMessage) {
  robot_ping::MainArmStates main;
  for (double a : {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}) main.mutable_angle()->add_angle(a);
  main.set_gripsignal(true);
  main.set_enablepower(true);
  main.set_isforcefeedbackopen(true);
  main.set_timestamp(5000);
  driver_.SetStates(main);
  ASSERT_TRUE(Eventually([&] { return state_.mainArmTaskState.Load()->timestamp() == 5000; }, 5s));

  arm_control::StateData sd = SlaveState(arm_control::unknow_control_state, {0.1, 0.1, 0.1, 0.1, 0.1, 0.1});
  sd.set_task_state(arm_control::changing_cloth_2);
  sd.mutable_joint_state()->set_time_sec(4000);  // exactly 1000 older: fresh
  sd.mutable_force_control()->set_force(2.5);
  sd.mutable_slave_arm_state()->set_model(3);
  Json page;
  EXPECT_THAT(Report(sd, &page), IsEmpty());
  const Json& d = page["data"];
  EXPECT_EQ(d["task_state"], 2);
  EXPECT_EQ(d["enable_power"], true);
  EXPECT_EQ(d["is_force_feedback_open"], true);
  EXPECT_EQ(d["main_arm_id"], "arm-1");
  EXPECT_EQ(d["slave_arm_state"], Json::parse(R"({"model":3})"));
  EXPECT_EQ(d["feed_back_data"]["force_control"], Json::parse(R"({"force":2.5})"));
  ASSERT_EQ(d["feed_back_data"]["position_diff"].size(), 6u);
  EXPECT_DOUBLE_EQ(d["feed_back_data"]["position_diff"][0].get<double>(), 0.1 * kDegrees);
  ASSERT_EQ(d["feed_back_data"]["joint_angle_diff"].size(), 6u);
  EXPECT_NEAR(d["feed_back_data"]["joint_angle_diff"][5].get<double>(), 0.5 * kDegrees, 1e-9);

  sd.mutable_joint_state()->set_time_sec(3999);  // 1001 older: stale
  EXPECT_THAT(Report(sd, &page), IsEmpty());
  EXPECT_TRUE(page["data"]["feed_back_data"]["joint_angle_diff"].is_null());
  EXPECT_EQ(logs_.Count("ERROR ErrorCode: 101300016, mainArmTaskState.Timestamp is 5000, "
                        "stateDataInfo.JointState.TimeSec is 3999"),
            1);

  // A report without state data clears the slave arm's state.
  arm_control::ArmTele bare;
  bare.mutable_req_header()->set_count(7);
  *bare.mutable_req_header()->mutable_token() = cloud_.LastSession().token();
  ASSERT_TRUE(cloud_.Push(bare));
  page = Next();
  EXPECT_EQ(page["data"]["enable_power"], true);
  EXPECT_TRUE(page["data"]["feed_back_data"]["position_diff"].is_null());
  EXPECT_EQ(page["data"]["server_state"], 0);
  EXPECT_EQ(state_.stateDataInfo.Load(), nullptr);
}

// 100 mismatches in a row are tolerated, from the 101st each is reported,
// one agreeing report starts the count again, the 151st ends the session.
TEST_F(StateFeedTest, ControlStateMismatch) {
  const auto cloud_says = SlaveState(arm_control::manual_idle, {});
  for (int i = 0; i < 100; ++i) ASSERT_THAT(Report(cloud_says), IsEmpty()) << i;
  EXPECT_THAT(Report(cloud_says),
              ElementsAre("101300021 server state is manual_idle, but local state is unknow_control_state"));
  EXPECT_THAT(Report(SlaveState(arm_control::unknow_control_state, {})), IsEmpty());
  for (int i = 0; i < 100; ++i) ASSERT_THAT(Report(cloud_says), IsEmpty()) << i;
  for (int i = 0; i < 50; ++i) ASSERT_EQ(Report(cloud_says).size(), 1u) << i;
  ASSERT_GT(cloud_.PushState(cloud_says), 0);  // the 151st
  EXPECT_EQ(Abnormal(Next()),
            "101300021 server state is manual_idle, but local state is unknow_control_state");
  Cmd("heart");
  EXPECT_TRUE(Closed(*page_));
  ASSERT_TRUE(SessionEnded());
}

// Joint limits in manual_control; the limit itself is no breach.
TEST_F(StateFeedTest, JointLimitEdges) {
  struct Case {
    int index;
    double degrees;
    const char* error;  // null: none
  };
  const Case cases[] = {
      {1, 180.0, nullptr},  {1, 181.0, "ErrorCode: 101300036, joint 2 over max limit 180.0"},
      {1, -20.0, nullptr},  {1, -21.0, "ErrorCode: 101300036, joint 2 under min limit -20.0"},
      {2, 140.0, nullptr},  {2, 141.0, "ErrorCode: 101300036, joint 3 over max limit 140.0"},
      {2, -140.0, nullptr}, {2, -141.0, "ErrorCode: 101300036, joint 3 under min limit -140.0"},
      {5, 300.0, nullptr},  {5, 301.0, "ErrorCode: 101300036, joint 6 over max limit 300.0"},
      {5, -300.0, nullptr}, {5, -301.0, "ErrorCode: 101300036, joint 6 under min limit -300.0"},
  };
  SetState(arm_control::manual_control);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " at " + std::to_string(c.degrees));
    const auto errors = Report(Joint(arm_control::manual_control, c.index, c.degrees));
    if (c.error == nullptr) {
      EXPECT_THAT(errors, IsEmpty());
    } else {
      EXPECT_THAT(errors, ElementsAre(std::string("101300036 ") + c.error));
    }
  }
  // No limits outside manual_control.
  SetState(arm_control::manual_idle);
  EXPECT_THAT(Report(Joint(arm_control::manual_idle, 1, 181.0)), IsEmpty());
}

// A joint list shorter than six: what needs the missing joints is left out,
// the rest is still done, and nothing is read past the list.
TEST_F(StateFeedTest, ShortJointList) {
  SetState(arm_control::manual_control);
  Json page;
  EXPECT_THAT(Report(SlaveState(arm_control::manual_control, {0.0, Radians(181.0)}), &page),
              ElementsAre("101300036 ErrorCode: 101300036, joint 2 over max limit 180.0"));
  EXPECT_TRUE(page["data"]["feed_back_data"]["position_diff"].is_null());
  EXPECT_TRUE(page["data"]["feed_back_data"]["joint_angle_diff"].is_null());
  EXPECT_EQ(page["data"]["server_state"], 3);
  EXPECT_THAT(Report(SlaveState(arm_control::manual_control, {}), &page), IsEmpty());
  arm_control::StateData no_joints;
  no_joints.set_server_state(arm_control::manual_control);
  EXPECT_THAT(Report(no_joints, &page), IsEmpty());

  // A main arm with fewer than six angles: no angle differences.
  robot_ping::MainArmStates main;
  main.mutable_angle()->add_angle(0.1);
  main.set_gripsignal(true);
  driver_.SetStates(main);
  ASSERT_TRUE(Eventually([&] { return state_.mainArmTaskState.Load()->angle().angle_size() == 1; }, 5s));
  EXPECT_THAT(Report(SlaveState(arm_control::manual_control, {0, 0, 0, 0, 0, 0}), &page), IsEmpty());
  EXPECT_EQ(page["data"]["feed_back_data"]["position_diff"].size(), 6u);
  EXPECT_TRUE(page["data"]["feed_back_data"]["joint_angle_diff"].is_null());

  // The pose test needs six on both sides.
  SetState(arm_control::tele_idle);
  Report(SlaveState(arm_control::tele_idle, {0, 0, 0}));
  Cmd("start");
  EXPECT_EQ(Text(NextCoded("101300031")), "pose diff too large");
}

// A locked slave arm ends manual control: the loop gets its stop signal and
// the state returns to tele_idle, except where the arm is being synchronised
// or adjusted.
TEST_F(StateFeedTest, LockedSlaveArm) {
  // The loop runs from tele_idle with the slave arm where the main arm is.
  SetState(arm_control::tele_idle);
  Report(SlaveState(arm_control::tele_idle, {0, 0, 0, 0, 0, 0}));
  Cmd("start");
  UntilProbe();
  ASSERT_TRUE(Eventually([&] { return state_.manageMutex.Held(); }));
  SetState(arm_control::manual_idle);

  arm_control::StateData locked = SlaveState(arm_control::tele_idle, {0, 0, 0, 0, 0, 0});
  locked.mutable_slave_arm_state()->set_lock(true);
  Json page;
  EXPECT_THAT(Report(locked, &page), IsEmpty());
  EXPECT_EQ(page["data"]["slave_arm_state"], Json::parse(R"({"lock":true})"));
  EXPECT_EQ(state_.serverState.load(), arm_control::tele_idle);
  EXPECT_THAT(Switches(), ElementsAre(arm_control::tele_idle));
  EXPECT_TRUE(Eventually([&] { return !state_.manageMutex.Held(); }, 2s));

  locked.set_server_state(arm_control::adjusting_main_arm);
  SetState(arm_control::adjusting_main_arm);
  EXPECT_THAT(Report(locked), IsEmpty());
  EXPECT_EQ(state_.serverState.load(), arm_control::adjusting_main_arm);
  EXPECT_THAT(Switches(), ElementsAre(arm_control::tele_idle));
}

}  // namespace
}  // namespace teleop::session::testing
