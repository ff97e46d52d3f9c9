#pragma once

// Round-trip times of the last heartbeats, with a running sum so the average
// costs one division.

#include <array>
#include <cstdint>

namespace teleop::util {

class RttWindow {
 public:
  static constexpr int Size = 10;

  void AddRtt(int64_t value) {
    if (count_ == Size) {
      sum_ -= Window[index_];
    } else {
      ++count_;
    }
    Window[index_] = value;
    sum_ += value;
    index_ = (index_ + 1) % Size;
  }

  // Truncated toward zero; 0 while the window is empty.
  int64_t GetAverRtt() const { return count_ == 0 ? 0 : sum_ / count_; }

  std::array<int64_t, Size> Window{};

 private:
  int64_t sum_ = 0;
  int index_ = 0;
  int count_ = 0;
};

}  // namespace teleop::util
