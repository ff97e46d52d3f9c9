/*
 * Checks that generated messages produce exact protobuf wire bytes. It covers four cases: proto3
 * fields at their default are left out, oneof members are written even when they hold false,
 * packed repeated doubles share one length-delimited block, and enum numbers with no declared name
 * survive a parse and re-encode. Each test builds a message and compares Encode's output with a
 * byte string built by Bytes. Where the read side matters, it also parses those bytes back.
 */
#include <gtest/gtest.h>

#include <string>

#include "cloud/arm_control.pb.h"
#include "cloud/device_info.pb.h"
#include "cloud/robot_ping.pb.h"
#include "cloud/session_manage.pb.h"
#include "utils/uuid.pb.h"

#include "registry/wire.h"

namespace {

using teleop::testing::Bytes;
using teleop::testing::Encode;

TEST(Encoding, UuidCarriesTheSixteenRawBytes) {
  utils::UUID id;
  const std::string raw = Bytes({0x12, 0x3e, 0x45, 0x67, 0xe8, 0x9b, 0x12, 0xd3, 0xa4, 0x56, 0x42, 0x66,
                                 0x14, 0x17, 0x40, 0x00});
  id.set_uuid(raw);
  // 0x0a is field 1 with the length-delimited wire type and 0x10 is the length 16, so the sixteen
  // raw bytes follow unchanged; the empty message below writes nothing at all.
  EXPECT_EQ(Encode(id), Bytes({0x0a, 0x10}) + raw);
  EXPECT_EQ(Encode(utils::UUID()), "");
}

TEST(Encoding, OneofMemberHoldingFalseIsStillEncoded) {
  arm_control::ArmTele unlock;
  unlock.set_control_type(arm_control::unlock_slave_arm);
  unlock.mutable_req_massage()->set_lock(false);
  // The nested message sits at field 3 (0x1a, length 2) and holds field 3 as a varint 0 (0x18
  // 0x00). The false is written because the oneof case is set; a plain proto3 bool holding false
  // would be dropped.
  EXPECT_EQ(Encode(unlock), Bytes({0x10, 0x04, 0x1a, 0x02, 0x18, 0x00}));

  arm_control::ArmTele back;
  ASSERT_TRUE(back.ParseFromString(Encode(unlock)));
  // Parsing the bytes back restores the oneof case, which proves the zero value was on the wire
  // and not inferred.
  EXPECT_EQ(back.req_massage().ReqBody_case(), arm_control::ReqMassage::kLock);

  arm_control::ArmTele close;
  close.set_control_type(arm_control::open_force_feedback);
  close.mutable_req_massage()->set_open_force_feedback(false);
  EXPECT_EQ(Encode(close), Bytes({0x10, 0x11, 0x1a, 0x02, 0x40, 0x00}));
}

TEST(Encoding, MainArmRequestBodies) {
  robot_ping::MainArmRequestMsg power_off;
  power_off.set_requesttype(robot_ping::PostEnablePower);
  power_off.set_enablepower(false);
  // The expected bytes keep field 2 with value 0, which a proto3 scalar without presence would
  // leave out.
  EXPECT_EQ(Encode(power_off), Bytes({0x08, 0x03, 0x10, 0x00}));

  robot_ping::MainArmRequestMsg sync;
  sync.set_requesttype(robot_ping::SyncTime);
  sync.set_timestamp(1700000000);
  // Tag 0x30 is field 6 as a varint, and 1700000000 needs five varint bytes at seven bits each.
  EXPECT_EQ(Encode(sync), Bytes({0x08, 0x07, 0x30, 0x80, 0xe2, 0xcf, 0xaa, 0x06}));

  robot_ping::MainArmRequestMsg id;
  id.set_requesttype(robot_ping::GetMainArmId);
  EXPECT_EQ(Encode(id), Bytes({0x08, 0x01}));
  EXPECT_EQ(Encode(robot_ping::MainArmRequestMsg()), "");

  robot_ping::MainArmRequestMsg angles;
  angles.set_requesttype(robot_ping::PostJointAngle);
  angles.mutable_angle()->add_angle(1.0);
  // Packed: field 1, length 8, one little-endian double.
  EXPECT_EQ(Encode(angles), Bytes({0x08, 0x02, 0x1a, 0x0a, 0x0a, 0x08, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}));
}

TEST(Encoding, ArmControlSessionRequestLeavesDefaultsOut) {
  session_manage::OpenSessionReq req;
  req.mutable_serverid()->set_uuid(std::string(16, '\x01'));
  req.set_clientid("arm-1");
  req.set_userid("u");
  const std::string wire = Encode(req);
  session_manage::OpenSessionReq back;
  ASSERT_TRUE(back.ParseFromString(wire));
  // sessiontype was never set yet reads Arm_CONTROL, so that value must be the enum's zero, which
  // proto3 leaves off the wire.
  EXPECT_EQ(back.sessiontype(), session_manage::Arm_CONTROL);
  EXPECT_EQ(wire.find('\x20'), std::string::npos);  // no field 4 tag
  // The total is 30 bytes. Outer tag and length take 2, and the nested UUID takes 18 (its own tag,
  // length and 16 bytes). "arm-1" adds 2+5 and "u" adds 2+1, with nothing for the session type.
  EXPECT_EQ(wire.size(), 2u + 18u + 2u + 5u + 2u + 1u);
}

TEST(Encoding, UndeclaredEnumNumberSurvivesRoundTrip) {
  robot_ping::MainArmStates s;
  s.set_state(static_cast<robot_ping::MainArmState>(9));
  robot_ping::MainArmStates back;
  ASSERT_TRUE(back.ParseFromString(Encode(s)));
  // The field keeps the number 9 after parsing, and re-encoding gives byte-for-byte the same
  // output.
  EXPECT_EQ(static_cast<int>(back.state()), 9);
  EXPECT_EQ(Encode(back), Encode(s));
}

}  // namespace
