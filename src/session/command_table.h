#pragma once

// The operator's command words in one table: the control state each needs,
// its request on the arm stream, how long it waits for the cloud's answer,
// and the function that carries it out.

#include <string_view>
#include <vector>

#include "cloud/arm_control.pb.h"
#include "session/commands.h"
#include "session/messages.h"
#include "session/session.h"

namespace teleop::session {

// Acknowledgement waits, in whole seconds.
inline constexpr int kAckWait = 5;
inline constexpr int kCancelTaskWait = 15;
inline constexpr int kSavePoseWait = 15;
inline constexpr int kAutoTaskWait = 600;

// What a request carries in its req_massage.
enum class Body {
  kNone,
  kLockOn,
  kLockOff,  // present, so encoded
  kFeedbackOn,
  kFeedbackOff,  // present, so encoded
  kJogMove,      // the page's jog_move
  kDressChange,  // control_state automatic, the page's auto_task_type
  kAutomatic,    // control_state automatic, no body
};

// The texts of a request's failures: "send %s data err: %v" and
// "%s fail, err: %v", or "send controlType %s data err: %v" and
// "%s false, message is %s".
enum class Texts { kPlain, kControlType };

struct Command;
using RunFn = CommandOutcome (*)(Session&, const Req&, const Command&);

struct Command {
  std::string_view word{};
  // Tested before the command runs; empty when the command tests nothing
  // itself (any state, or its transition tests it).
  std::vector<arm_control::ControlState> required{};
  std::string_view log_word{};   // the state word of the wrong-state log entry
  std::string_view page_word{};  // and of the wrong-state reply
  std::string_view opening{};    // logged at info when the command starts, empty for none
  bool opening_after_test = false;
  arm_control::ControlType type = arm_control::unknow_control_type;  // the arm-stream request
  Body body = Body::kNone;
  int wait = 0;        // acknowledgement wait in seconds
  ErrorCode code = 0;  // of the request's failures
  Texts texts = Texts::kPlain;
  RunFn run = nullptr;
};

// The entry of a word, matched exactly; null for every other word.
const Command* FindCommand(std::string_view word);

// The commands, by the file that holds them.
// arm_commands.cpp
CommandOutcome RunRequest(Session& s, const Req& req, const Command& c);
CommandOutcome RunEnd(Session& s, const Req& req, const Command& c);
CommandOutcome RunStop(Session& s, const Req& req, const Command& c);
CommandOutcome RunStart(Session& s, const Req& req, const Command& c);
CommandOutcome RunAutoTask(Session& s, const Req& req, const Command& c);
CommandOutcome RunCancelTask(Session& s, const Req& req, const Command& c);
CommandOutcome RunAdjust(Session& s, const Req& req, const Command& c);
CommandOutcome RunFinishAdjust(Session& s, const Req& req, const Command& c);
CommandOutcome RunSavePose(Session& s, const Req& req, const Command& c);
CommandOutcome RunSyncPose(Session& s, const Req& req, const Command& c);
// tele_commands.cpp
CommandOutcome RunLock(Session& s, const Req& req, const Command& c);
CommandOutcome RunUnlock(Session& s, const Req& req, const Command& c);
CommandOutcome RunStartTele(Session& s, const Req& req, const Command& c);
CommandOutcome RunStopTele(Session& s, const Req& req, const Command& c);
CommandOutcome RunForceFeedback(Session& s, const Req& req, const Command& c);
CommandOutcome RunSearchId(Session& s, const Req& req, const Command& c);

}  // namespace teleop::session
