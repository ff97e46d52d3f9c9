#pragma once

// A running session for command and state-feed tests: the page sends command
// words, the test sets the control state directly and reads the replies.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tele_fixture.h"

namespace teleop::session::testing {

using arm_control::ControlState;

class CommandTest : public TeleControlTest {
 protected:
  void SetUp() override {
    TeleControlTest::SetUp();
    if (HasFatalFailure()) return;
    Open();
    // The set-up's four driver requests are not the commands'.
    ASSERT_EQ(driver_.WaitForRequests(4, 5s).size(), 4u);
    driver_.ClearRequests();
  }

  void Cmd(const std::string& word) { ASSERT_EQ(page_->WriteText(Json{{"cmd", word}}.dump()), ""); }
  void SetState(ControlState s) { state_.serverState.store(s); }
  // Polls the session's shared state until pred() holds.
  static bool Eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 5s) {
    for (const auto end = std::chrono::steady_clock::now() + timeout; !pred();) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  // Page messages until one has the error code (decimal text, "" for a plain
  // reply); null when none comes in time. *before gets the others.
  Json NextCoded(const std::string& code, std::chrono::milliseconds timeout = 8s,
                 std::vector<Json>* before = nullptr) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left <= 0ms) return Json();
      Json msg = Next(left);
      if (msg.is_null()) return msg;
      const Json& ab = msg["data"]["abnormal_message"];
      if (ab.is_object() && ab.value("error_code", "") == code) return msg;
      if (before != nullptr) before->push_back(msg);
    }
  }
  static std::string Text(const Json& msg) {
    return msg.is_object() ? msg["data"]["abnormal_message"].value("error_massage", "") : "<none>";
  }

  // Asks the driver for its id (a fresh one each time) and returns the error
  // replies before the answer: the commands are handled in order, so these
  // are what the commands before it pushed. State-feed messages are left out.
  std::vector<Json> UntilProbe(std::chrono::milliseconds timeout = 8s) {
    const std::string id = "probe-" + std::to_string(++probes_);
    robot_ping::MainArmRespMsg reply;
    reply.set_requesttype(robot_ping::GetMainArmId);
    reply.set_id(id);
    driver_.PushReply(robot_ping::GetMainArmId, FakeReply::Message(reply));
    Cmd("search_mainarm_id");
    std::vector<Json> before;
    for (const auto end = std::chrono::steady_clock::now() + timeout;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      Json msg = left > 0ms ? Next(left) : Json();
      if (msg.is_null()) {
        ADD_FAILURE() << "no answer to the probe";
        return before;
      }
      if (msg["data"]["abnormal_message"].is_null()) {
        if (msg["data"]["main_arm_id"] == id) return before;
        continue;  // the state feed's
      }
      before.push_back(msg);
    }
  }
  // The "code text" of each message.
  static std::vector<std::string> Texts(const std::vector<Json>& msgs) {
    std::vector<std::string> out;
    for (const Json& m : msgs) out.push_back(Abnormal(m));
    return out;
  }
  // The next n error replies, skipping state-feed messages.
  std::vector<std::string> NextErrors(size_t n, std::chrono::milliseconds timeout = 8s) {
    std::vector<std::string> out;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (out.size() < n) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left <= 0ms) break;
      Json msg = Next(left);
      if (msg.is_null()) break;
      if (!msg["data"]["abnormal_message"].is_null()) out.push_back(Abnormal(msg));
    }
    return out;
  }

  // Requests of one type that the driver received since the set-up.
  std::vector<robot_ping::MainArmRequestMsg> DriverRequests(robot_ping::MainArmClientRequestType type) {
    std::vector<robot_ping::MainArmRequestMsg> out;
    for (const auto& r : driver_.Requests()) {
      if (r.msg.requesttype() == type) out.push_back(r.msg);
    }
    return out;
  }
  // Control states the service switched to at the cloud, in order.
  std::vector<ControlState> Switches() const {
    std::vector<ControlState> out;
    for (const auto& m : cloud_.ArmMessages(arm_control::switch_state)) {
      out.push_back(m.req_massage().control_state());
    }
    return out;
  }

  // A slave-arm state report with these joint positions (radians).
  static arm_control::StateData SlaveState(ControlState server_state, const std::vector<double>& positions) {
    arm_control::StateData sd;
    sd.set_server_state(server_state);
    for (double p : positions) sd.mutable_joint_state()->add_position(p);
    return sd;
  }

  int probes_ = 0;
};

}  // namespace teleop::session::testing
