#pragma once

// The request counter that numbers every message sent on the arm stream, and
// the table through which acknowledgements reach the tasks waiting for them.

#include <cstdint>
#include <memory>
#include <optional>

#include "cloud/arm_control.pb.h"
#include "session/state.h"
#include "util/context.h"

namespace teleop::session {

// The counter's value, then adds one; 0 first, never reset.
int64_t getCountAndInc(SharedState& state);

// The hand-over of a count, made when the table has none. A request whose
// acknowledgement is awaited gets its hand-over before it is sent, so an
// acknowledgement that comes before its waiter still finds it.
std::shared_ptr<AckChan> getAckChan(SharedState& state, int64_t count);
// Removes a count's hand-over whose request could not be sent.
void removeAckChan(SharedState& state, int64_t count);
// Delivers an acknowledgement to the waiter of its count; never waits. One
// for a count nobody awaits is logged and dropped, so a late or faulty
// acknowledgement leaves nothing behind.
void sendAckToChan(SharedState& state, const arm_control::Ack* ack);
// Waits up to `seconds` for the acknowledgement of a count, then removes the
// count's entry. Nothing at the time-out, and nothing as soon as ctx fires
// (a wait of an ended session never acts on a later one).
std::optional<arm_control::Ack> getAckFromChan(SharedState& state, const util::Context& ctx, int64_t count,
                                               int seconds);
// A new, empty table for a new session.
void ResetAckChans(SharedState& state);

}  // namespace teleop::session
