#pragma once

// Latency samples and their figures.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace teleop::bench {

using Clock = std::chrono::steady_clock;

struct Figures {
  size_t n = 0;
  double p50 = 0, p99 = 0, p999 = 0, max = 0;  // microseconds
};

// Thread-safe collection of latencies in microseconds.
class Samples {
 public:
  void Add(double us);
  void Add(Clock::duration d) { Add(std::chrono::duration<double, std::micro>(d).count()); }
  size_t Size() const;
  Figures Compute() const;
  // Of the samples from..to-1 in the order they were added.
  Figures Compute(size_t from, size_t to) const;

 private:
  mutable std::mutex mu_;
  std::vector<double> us_;
};

// Echo round trips halved: the one-way estimate of a transport.
Figures Half(const Figures& rtt);
// Two one-way legs in a row: quantiles added (an upper estimate of the
// quantile of the sum).
Figures Sum(const Figures& a, const Figures& b);

}  // namespace teleop::bench
