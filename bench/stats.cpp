/*
 * Samples keeps latencies under a mutex. Compute copies a range out while holding the lock, then
 * sorts it and reads nearest-rank quantiles outside the lock, so Add is not held up by the sort.
 * Half and Sum derive one-way and two-leg estimates from Figures that have already been computed.
 */
#include "stats.h"

#include <algorithm>
#include <cmath>

namespace teleop::bench {

void Samples::Add(double us) {
  std::lock_guard<std::mutex> lock(mu_);
  us_.push_back(us);
}

size_t Samples::Size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return us_.size();
}

Figures Samples::Compute() const { return Compute(0, Size()); }

Figures Samples::Compute(size_t from, size_t to) const {
  std::vector<double> v;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The upper bound is clamped to the count; from >= to leaves v empty, which gives n = 0 and
    // zeros.
    to = std::min(to, us_.size());
    if (from < to)
      v.assign(us_.begin() + static_cast<ptrdiff_t>(from), us_.begin() + static_cast<ptrdiff_t>(to));
  }
  Figures f;
  f.n = v.size();
  if (v.empty()) return f;
  std::sort(v.begin(), v.end());
  // Nearest rank.
  const auto at = [&v](double q) {
    // Nearest rank: with 1000 samples, p99 is rank 990, v[989]; with 10 samples, p99 is rank
    // ceil(9.9) = 10, the max. The clamp keeps rank 0 at 1.
    const size_t rank = static_cast<size_t>(std::ceil(q * static_cast<double>(v.size())));
    return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
  };
  f.p50 = at(0.50);
  f.p99 = at(0.99);
  f.p999 = at(0.999);
  f.max = v.back();
  return f;
}

Figures Half(const Figures& rtt) { return {rtt.n, rtt.p50 / 2, rtt.p99 / 2, rtt.p999 / 2, rtt.max / 2}; }

Figures Sum(const Figures& a, const Figures& b) {
  // n is the smaller of the two counts.
  return {std::min(a.n, b.n), a.p50 + b.p50, a.p99 + b.p99, a.p999 + b.p999, a.max + b.max};
}

}  // namespace teleop::bench
