#pragma once

// For tests: whether a sender waits for room in a full queue, as
// TrySendDropping tells its pick. On a full queue the probe places and drops
// nothing.

#include <chrono>
#include <optional>
#include <thread>

#include "util/chan.h"

namespace teleop::util::testing {

// True once a sender waits, false when none does within `within`.
template <typename T, typename Buffer>
bool SenderWaits(Chan<T, Buffer>& q, std::chrono::milliseconds within) {
  for (const auto end = std::chrono::steady_clock::now() + within;;) {
    bool behind = false, unused = false;
    T probe{};
    q.TrySendDropping(
        probe,
        [&behind](const Buffer&, bool b) {
          behind = b;
          return std::optional<typename Buffer::const_iterator>();
        },
        &unused);
    if (behind) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace teleop::util::testing
