/*
 * Counts dropped items and limits how often they are reported: Count adds n to a running total and
 * returns it at most once per second, and 0 otherwise.
 */
#include "session/drop_count.h"

#include <chrono>

namespace teleop::session {
namespace {

constexpr std::chrono::milliseconds kLogEvery{1000};

int64_t SteadyMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int64_t DropCount::Count(int64_t n) {
  const int64_t total = total_.fetch_add(n) + n;
  const int64_t now = SteadyMillis();
  int64_t last = loggedAt_.load();
  // Only the caller whose compare-exchange succeeds reports; the total it returns is the total
  // since the start.
  const bool due = now - last >= kLogEvery.count() && loggedAt_.compare_exchange_strong(last, now);
  return due ? total : 0;
}

}  // namespace teleop::session
