#pragma once

// A period timer for a task: ticks at start + n * period. A tick that passes
// while the task is still busy is delivered at once when it next waits, once;
// further missed ticks are skipped.

#include <chrono>

#include "util/context.h"

namespace teleop::util {

class Ticker {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Ticker(Clock::duration period) : period_(period), next_(Clock::now() + period) {}

  // Waits for the next tick; false when ctx fired first.
  bool Wait(const Context& ctx) {
    if (ctx.WaitUntil(next_)) return false;
    const auto now = Clock::now();
    next_ += period_;
    while (next_ <= now) next_ += period_;
    return true;
  }

 private:
  Clock::duration period_;
  Clock::time_point next_;
};

}  // namespace teleop::util
