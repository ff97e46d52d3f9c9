#pragma once

// The seam between the read loop and the operator's commands: the loop hands
// each page message here, one at a time, and acts on the outcome.

#include <string>

#include "session/messages.h"
#include "session/session.h"

namespace teleop::session {

struct CommandOutcome {
  enum class Next {
    kNextPass,       // the loop reports `error` (when set) and reads on
    kSkipErrorStep,  // the pass ends here; nothing more is reported
    kEndSession,     // the loop ends and the session cleans up
  };
  Next next = Next::kNextPass;
  std::string error;  // recorded for the pass: logged "rsp error is %v" and sent as a plain reply
};

// Handles one command word. Unknown words, the empty word and "heart" do
// nothing (they only renew the page's read deadline).
CommandOutcome HandleCommand(Session& s, const Req& req);

// The request of the cloud-session closer, shared by "end" and the clean-up.
session_manage::CloseSessionReq CloseSessionRequest(const Session& s);

}  // namespace teleop::session
