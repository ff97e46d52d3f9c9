// Page messages onto the page's queue, without letting a slow page hold up
// the tasks that produce them.

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "log/log.h"
#include "session/session.h"

namespace teleop::session {
namespace {

constexpr std::chrono::milliseconds kDropLogEvery{1000};

int64_t SteadyMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The oldest state report in the queue that a newer one (in the queue, or
// `incoming`) supersedes.
std::optional<size_t> Superseded(const std::deque<Rsp>& queue, const std::optional<std::string>& incoming) {
  std::vector<const std::string*> newer;
  if (incoming) newer.push_back(&*incoming);
  std::optional<size_t> oldest;
  for (size_t i = queue.size(); i-- > 0;) {
    const std::optional<std::string>& key = queue[i].state_key;
    if (!key) continue;
    if (std::any_of(newer.begin(), newer.end(), [&key](const std::string* k) { return *k == *key; })) {
      oldest = i;
    } else {
      newer.push_back(&*key);
    }
  }
  return oldest;
}

}  // namespace

void Session::Push(Rsp rsp) {
  if (ctx->Done()) return;
  RspChan& queue = *chans.wsRspChan;
  bool dropped = false;
  // The message is moved into the queue only after `pick` has run, and not
  // at all when it would wait.
  const util::ChanStatus st = queue.TrySendDropping(
      rsp, [&rsp](const std::deque<Rsp>& q) { return Superseded(q, rsp.state_key); }, &dropped);
  if (st == util::ChanStatus::kWouldBlock) {
    if (rsp.state_key && rsp.state_key->empty()) {
      dropped = true;  // among errors only, a plain report is the one that gives way
    } else {
      queue.Send(std::move(rsp), *ctx);
    }
  }
  if (!dropped) return;
  const int64_t total = droppedReports.fetch_add(1) + 1;
  const int64_t now = SteadyMillis();
  int64_t last = dropLoggedAt.load();
  if (now - last >= kDropLogEvery.count() && dropLoggedAt.compare_exchange_strong(last, now)) {
    log::Warnf("page reads too slowly: %d superseded state reports dropped", total);
  }
}

}  // namespace teleop::session
