/*
 * Numbers outgoing requests with a mutex-guarded counter and routes acknowledgements by that
 * number through a map of one-slot channels. A waiter and a deliverer reach the same channel by
 * count. The shared pointer keeps a channel alive for whoever holds it after its entry is erased
 * or the map is cleared.
 */
#include "session/ack_table.h"

#include <chrono>
#include <mutex>

#include "log/log.h"

namespace teleop::session {

int64_t getCountAndInc(SharedState& state) {
  std::lock_guard<std::mutex> lock(state.countMutex);
  return state.reqCount++;
}

std::shared_ptr<AckChan> getAckChan(SharedState& state, int64_t count) {
  log::Infof("getAckChan count: %d", count);
  std::lock_guard<std::mutex> lock(state.ackMutex);
  auto& slot = state.ackChans[count];
  if (!slot) slot = std::make_shared<AckChan>(1);  // holds one, so a deliverer never waits
  return slot;
}

void removeAckChan(SharedState& state, int64_t count) {
  std::lock_guard<std::mutex> lock(state.ackMutex);
  state.ackChans.erase(count);
}

void sendAckToChan(SharedState& state, const arm_control::Ack* ack) {
  // A null ack is routed to count 0 and delivered as a default Ack.
  const int64_t count = ack != nullptr ? ack->count() : 0;
  log::Infof("sendAckToChan count: %d", count);
  std::shared_ptr<AckChan> slot;
  {
    std::lock_guard<std::mutex> lock(state.ackMutex);
    const auto it = state.ackChans.find(count);
    if (it != state.ackChans.end()) slot = it->second;
  }
  if (!slot) {
    log::Warnf("ack of count %d awaited by nobody, dropped", count);
    return;
  }
  // The send happens after the lock is released, so the map is not held during delivery.
  slot->TrySend(ack != nullptr ? *ack : arm_control::Ack());
}

std::optional<arm_control::Ack> getAckFromChan(SharedState& state, const util::Context& ctx, int64_t count,
                                               int seconds) {
  auto slot = getAckChan(state, count);
  auto got = slot->RecvFor(std::chrono::seconds(seconds), ctx);
  {
    std::lock_guard<std::mutex> lock(state.ackMutex);
    // The entry is erased whether the ack came, the wait timed out or the context fired.
    state.ackChans.erase(count);
  }
  if (!got) return std::nullopt;
  return std::move(*got);
}

void ResetAckChans(SharedState& state) {
  std::lock_guard<std::mutex> lock(state.ackMutex);
  state.ackChans.clear();
}

}  // namespace teleop::session
