#pragma once

// JSON messages between the service and the operator's page, and the two
// forms of an error reply.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/arm_control.pb.h"
#include "log/format.h"

namespace teleop::session {

class SharedState;

// The service's error codes, written in decimal on the page and in the log.
using ErrorCode = uint32_t;

struct JogMove {
  int32_t joint1 = 0;
  int32_t joint2 = 0;
  int32_t joint3 = 0;
  int32_t joint4 = 0;
  int32_t joint5 = 0;
  int32_t joint6 = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
  int32_t type = 0;

  bool operator==(const JogMove&) const = default;
};

// One message from the page.
struct Req {
  std::string cmd;
  std::string auto_task_type;
  JogMove jog_move;

  bool operator==(const Req&) const = default;
};

// Decodes one page message into *req. Keys match without regard to letter
// case, unknown keys are ignored, null leaves a value as it is. Returns the
// error text, empty on success; on a type error *req keeps what was decoded.
std::string DecodeReq(std::string_view text, Req* req);

struct FeedBackData {
  std::optional<std::vector<double>> position_diff;  // null when absent
  std::optional<arm_control::ForceControl> force_control;
  std::optional<std::vector<double>> joint_angle_diff;
};

struct Data {
  arm_control::ControlState server_state = arm_control::unknow_control_state;
  arm_control::TaskState task_state = arm_control::unknow_task_state;
  bool enable_power = false;
  std::string main_arm_id;
  std::optional<arm_control::SlaveArmState> slave_arm_state;
  FeedBackData feed_back_data;
  std::optional<arm_control::AbnormalMessage> abnormal_message;
  bool is_force_feedback_open = false;
};

// One message to the page.
struct Rsp {
  Data data;
  // Set on the state feed's reports only, never sent: a newer report with
  // the same key (the same abnormal message, or none) supersedes this one
  // when the page reads too slowly to take every report.
  std::optional<std::string> state_key;
};

// The websocket text of a page message: the JSON object followed by a line
// feed. A number that JSON cannot hold (NaN, infinity) makes the message
// unwritable: the result is empty and *error tells why.
std::string EncodeRsp(const Rsp& rsp, std::string* error = nullptr);

// Coded error reply: "server_state" from the latest slave-arm state,
// "main_arm_id", and an abnormal message with the code and the text.
Rsp rspErrorWithCode(const SharedState& state, ErrorCode code, std::string_view text);
// The same with a code given as text ("400" for a faulty request).
Rsp rspErrorWithCode(const SharedState& state, std::string_view code, std::string_view text);
// Plain error reply: "main_arm_id" and an abnormal message with the text only.
Rsp rspError(const SharedState& state, std::string_view text);

}  // namespace teleop::session

namespace teleop {
template <>
struct FmtConv<session::Req> {
  static std::string Text(const session::Req& req);
};
}  // namespace teleop
