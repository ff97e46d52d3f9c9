/*
 * Checks that DecodeReq reads page commands from JSON and that EncodeRsp writes replies byte for
 * byte. It also covers the error replies built from shared state. Decoding matches keys in any
 * letter case, lets null and unknown keys pass, and keeps going after a field's type error.
 * Encoding must fix number format, escaping and null or empty fields.
 */
#include "session/messages.h"

#include "session/state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "session/state.h"

namespace teleop::session {
namespace {

// want is the Req after decoding even when it fails, so the cases also show which fields a failed
// decode still fills.
struct DecodeCase {
  std::string name;
  std::string text;
  Req want;
  bool ok;
};

TEST(DecodeReq, Cases) {
  // Fields in order joint1 to joint6, x, y, z, type; type is the largest int32 to show the top of
  // the range decodes.
  const JogMove jog{1, 2, 3, 4, 5, 6, -7, 8, 9, 2147483647};
  // A syntax error leaves the whole Req untouched: with 1e555 even the valid cmd after it is not
  // set. A type error only skips its own field, as joint2 = 2 beside the fractional joint1 shows.
  const std::vector<DecodeCase> cases = {
      {"lower", R"({"cmd":"heart"})", {"heart", "", {}}, true},
      {"keys in any letter case",
       R"({"CMD":"heart","Auto_Task_TYPE":"Cloth_1"})",
       {"heart", "Cloth_1", {}},
       true},
      {"null document", "null", {}, true},
      {"null values leave the field", R"({"cmd":null,"jog_move":null,"auto_task_type":null})", {}, true},
      {"unknown keys ignored", R"({"foo":[1,{"a":2}],"cmd":"start","bar":null})", {"start", "", {}}, true},
      {"jog move",
       R"({"cmd":"jog_move","JOG_MOVE":{"joint1":1,"Joint2":2,"joint3":3,"joint4":4,"joint5":5,)"
       R"("joint6":6,"X":-7,"y":8,"z":9,"TYPE":2147483647,"other":"x"}})",
       {"jog_move", "", jog},
       true},
      {"empty object", "{}", {}, true},
      {"number for text", R"({"cmd":5})", {}, false},
      {"number beyond a double", R"({"foo":1e555,"cmd":"heart"})", {}, false},
      {"decoding goes on after a type error",
       R"({"cmd":true,"auto_task_type":"Cloth_2"})",
       {"", "Cloth_2", {}},
       false},
      {"fraction for int32", R"({"jog_move":{"joint1":1.5,"joint2":2}})", {"", "", {0, 2}}, false},
      {"int32 overflow", R"({"jog_move":{"joint1":2147483648}})", {}, false},
      {"int32 underflow", R"({"jog_move":{"joint1":-2147483649}})", {}, false},
      {"text for int32", R"({"jog_move":{"joint1":"1"}})", {}, false},
      {"jog move not an object", R"({"jog_move":[1,2]})", {}, false},
      {"array document", R"([{"cmd":"heart"}])", {}, false},
      {"text document", R"("heart")", {}, false},
      {"number document", "12", {}, false},
      {"not json", "heart", {}, false},
      {"trailing garbage", R"({"cmd":"heart"} x)", {}, false},
      {"empty message", "", {}, false},
  };
  for (const auto& c : cases) {
    Req got;
    const std::string err = DecodeReq(c.text, &got);
    EXPECT_EQ(err.empty(), c.ok) << c.name << ": " << err;
    // Compared even on failure, to pin down partial results.
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(DecodeReq, TypeErrorNamesTheField) {
  Req got;
  EXPECT_EQ(DecodeReq(R"({"cmd":5})", &got),
            "json: cannot unmarshal number into field Req.cmd of type string");
  // Fields are separated by spaces, so the empty task type leaves two spaces, and the jog move
  // prints as its ten zeros in braces.
  EXPECT_EQ(Sprintf("%v", Req{"heart", "", {}}), "{heart  {0 0 0 0 0 0 0 0 0 0}}");
}

class ErrorReplyTest : public ::testing::Test {
 protected:
  SharedState state;
};

// All eight data keys are written. server_state is 0 without a slave state, the missing slave
// state and feedback values are null, and the output ends with a newline.
TEST_F(ErrorReplyTest, CodedReplyHasAllEightKeysAndNullFeedBackData) {
  state.mainArmId.Set("previous-arm");
  EXPECT_EQ(EncodeRsp(rspErrorWithCode(state, 101300013, "main arm socket disconnect")),
            R"({"data":{"server_state":0,"task_state":0,"enable_power":false,"main_arm_id":"previous-arm",)"
            R"("slave_arm_state":null,"feed_back_data":{"position_diff":null,"force_control":null,)"
            R"("joint_angle_diff":null},"abnormal_message":{"error_code":"101300013",)"
            R"("error_massage":"main arm socket disconnect"},"is_force_feedback_open":false}})"
            "\n");
}

// The coded reply takes server_state from the latest stored slave state; this overload takes the
// code as a string.
TEST_F(ErrorReplyTest, CodedReplyTakesServerStateFromLatestSlaveState) {
  arm_control::StateData sd;
  sd.set_server_state(arm_control::manual_control);
  state.stateDataInfo.Store(sd);
  const Rsp coded = rspErrorWithCode(state, "400", "fail to Parse robotId");
  EXPECT_EQ(coded.data.server_state, arm_control::manual_control);
  EXPECT_EQ(coded.data.abnormal_message->error_code(), "400");

  // The plain reply leaves "server_state" at 0 and has no "error_code".
  const std::string plain = EncodeRsp(rspError(state, "please release the grip"));
  EXPECT_NE(plain.find(R"("server_state":0,)"), std::string::npos) << plain;
  EXPECT_NE(plain.find(R"("abnormal_message":{"error_massage":"please release the grip"})"),
            std::string::npos)
      << plain;
}

TEST(EncodeRsp, FullMessage) {
  Rsp rsp;
  rsp.data.server_state = arm_control::manual_idle;
  rsp.data.task_state = arm_control::changing_cloth_2;
  rsp.data.enable_power = true;
  rsp.data.main_arm_id = "arm-1";
  rsp.data.slave_arm_state.emplace();  // all zero: an empty object
  arm_control::ForceControl fc;
  fc.set_time_sec(1700000000123);
  fc.set_x(0.5);
  fc.set_z(-100);
  fc.set_force(1e-7);
  rsp.data.feed_back_data.force_control = fc;
  rsp.data.feed_back_data.position_diff = std::vector<double>{0, 90, -0.1, 1e21, 123456789.25, 5e-324};
  rsp.data.feed_back_data.joint_angle_diff = std::vector<double>{};
  arm_control::AbnormalMessage ab;
  ab.set_abnormal_state(arm_control::slave_arm_locked);
  ab.set_error_massage("a \"b\"\n<c> & \xe2\x80\xa8 \xff");
  rsp.data.abnormal_message = ab;
  rsp.data.is_force_feedback_open = true;
  EXPECT_EQ(
      EncodeRsp(rsp),
      R"({"data":{"server_state":2,"task_state":2,"enable_power":true,"main_arm_id":"arm-1",)"
      R"("slave_arm_state":{},"feed_back_data":{"position_diff":[0,90,-0.1,1e+21,123456789.25,5e-324],)"
      R"("force_control":{"time_sec":1700000000123,"x":0.5,"z":-100,"force":1e-7},"joint_angle_diff":[]},)"
      R"("abnormal_message":{"abnormal_state":4,)"
      R"("error_massage":"a \"b\"\n\u003cc\u003e \u0026 \u2028 \ufffd"},"is_force_feedback_open":true}})"
      "\n");

  arm_control::SlaveArmState locked;
  locked.set_lock(true);
  locked.set_model(3);
  Rsp lock_rsp;
  lock_rsp.data.slave_arm_state = locked;
  // A set lock and model appear in field order.
  EXPECT_NE(EncodeRsp(lock_rsp).find(R"("slave_arm_state":{"lock":true,"model":3})"), std::string::npos);
}

// A NaN has no JSON form, so the whole reply is refused: EncodeRsp returns an empty string and the
// error is set.
TEST(EncodeRsp, NumbersJsonCannotHoldMakeTheMessageUnwritable) {
  Rsp rsp;
  rsp.data.feed_back_data.joint_angle_diff = std::vector<double>{1, std::numeric_limits<double>::quiet_NaN()};
  std::string err;
  EXPECT_EQ(EncodeRsp(rsp, &err), "");
  EXPECT_EQ(err, "json: unsupported value: NaN");
}

}  // namespace
}  // namespace teleop::session
