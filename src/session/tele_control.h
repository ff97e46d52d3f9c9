#pragma once

// The tele-control session behind GET /ws/v1/stream/tele_control: one call of
// TeleControl is one session, from admission to the end of its clean-up.

#include <chrono>

#include "http/context.h"

namespace teleop::session {

struct Engine;

// The route handler; returns when the session has ended and everything it
// held is released.
void TeleControl(Engine& engine, http::Context& c);

// Ends the running session (its clean-up still runs: force feedback off, the
// cloud session closed) and keeps later ones out. True when no session was
// left running within `timeout`.
bool Shutdown(Engine& engine, std::chrono::milliseconds timeout);

}  // namespace teleop::session
