/*
 * Dispatches one page message: it looks the word up, logs the opening before or after the state
 * test as the row directs, rejects a current state that is not in the row's required list, then
 * calls the row's run function.
 */
#include "session/commands.h"

#include <algorithm>

#include "log/log.h"
#include "session/command_forms.h"
#include "session/command_table.h"

namespace teleop::session {

session_manage::CloseSessionReq CloseSessionRequest(const Session& s) {
  session_manage::CloseSessionReq req;
  // The session id and the token are set only when they have been loaded.
  if (auto id = s.state.sessionId.Load()) *req.mutable_sessionid() = *id;
  if (auto token = s.state.sessionToken.Load()) *req.mutable_token() = *token;
  *req.mutable_serverid() = s.robotId;
  req.set_userid(s.userId);
  req.set_sessiontype(session_manage::Arm_CONTROL);
  return req;
}

CommandOutcome HandleCommand(Session& s, const Req& req) {
  const Command* c = FindCommand(req.cmd);
  // An unknown word yields the default outcome, kNextPass with an empty error, so the loop simply
  // reads on.
  if (c == nullptr) return {};
  const auto opening = [c] {
    if (!c->opening.empty()) log::Infof("%s", c->opening);
  };
  if (!c->opening_after_test) opening();
  if (!c->required.empty()) {
    const auto current = s.state.serverState.load();
    if (std::find(c->required.begin(), c->required.end(), current) == c->required.end()) {
      return WrongState(s, *c, current);
    }
  }
  if (c->opening_after_test) opening();
  return c->run(s, req, *c);
}

}  // namespace teleop::session
