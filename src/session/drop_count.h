#pragma once

// What a queue lets go so that a slow reader holds up no task: counted, and
// told in the log at most once a second.

#include <atomic>
#include <cstdint>

#include "log/log.h"

namespace teleop::session {

class DropCount {
 public:
  // Adds n; logs `text` (a warning, with `before` and then the total for its
  // last %d) when the last entry is a second old.
  template <typename... A>
  void Add(int64_t n, log::Fmt text, const A&... before) {
    if (const int64_t total = Count(n); total > 0) log::Warnf(text, before..., total);
  }
  int64_t Total() const { return total_.load(); }

 private:
  // Adds n; the total when an entry is due, else 0.
  int64_t Count(int64_t n);

  std::atomic<int64_t> total_{0};
  std::atomic<int64_t> loggedAt_{0};  // steady milliseconds of the last entry
};

}  // namespace teleop::session
