#pragma once

// Sending patterns: back to back, or paced at a fixed rate on an absolute
// schedule (a late message does not shift the ones after it).

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

#include "stats.h"

namespace teleop::bench {

struct Pattern {
  std::string name;                    // "b2b", "1 kHz", "100 Hz"
  std::chrono::microseconds interval;  // 0: back to back
};

inline const Pattern kBackToBack{"b2b", std::chrono::microseconds(0)};
inline const Pattern k1kHz{"1 kHz", std::chrono::microseconds(1000)};
inline const Pattern k100Hz{"100 Hz", std::chrono::microseconds(10000)};

// Warm-up messages before the counted ones.
inline constexpr size_t kWarmUp = 200;

class Pacer {
 public:
  explicit Pacer(std::chrono::microseconds interval) : interval_(interval), start_(Clock::now()) {}
  // Waits for the k-th slot (k from 0); back to back does not wait.
  void Wait(size_t k) const {
    if (interval_.count() > 0) std::this_thread::sleep_until(At(k));
  }
  Clock::time_point At(size_t k) const { return start_ + interval_ * static_cast<int64_t>(k); }

 private:
  std::chrono::microseconds interval_;
  Clock::time_point start_;
};

}  // namespace teleop::bench
