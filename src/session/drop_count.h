#pragma once

// What a queue lets go so that a slow reader holds up no task: counted, and
// told in the log at most once a second.

#include <atomic>
#include <cstdint>

#include "log/log.h"

namespace teleop::session {

class DropCount {
 public:
  // Adds n; logs `text` (a warning, with the total for its %d) when the last
  // entry is a second old.
  void Add(int64_t n, log::Fmt text);
  int64_t Total() const { return total_.load(); }

 private:
  std::atomic<int64_t> total_{0};
  std::atomic<int64_t> loggedAt_{0};  // steady milliseconds of the last entry
};

}  // namespace teleop::session
