// Page messages onto the page's queue, without letting a slow page hold up
// the tasks that produce them.

#include "session/session.h"

namespace teleop::session {

void Session::Push(Rsp rsp) {
  if (ctx->Done()) return;
  RspChan& queue = *chans.wsRspChan;
  // A plain report never waits: it gives way itself when nothing else can.
  const bool plain = rsp.state_key && rsp.state_key->empty();
  bool victim = false;
  // The message is moved into the queue only after `pick` has run, and not
  // at all when it would wait.
  const util::ChanStatus st = queue.TrySendDropping(
      rsp,
      [&rsp, plain](const PageBuffer& q, bool behind) -> std::optional<PageBuffer::const_iterator> {
        if (!behind) return q.Superseded(&rsp);
        // Behind waiting messages this one does not go in now, so it
        // supersedes nothing: a message that waits drops nothing, and were
        // the session to end meanwhile an older copy dropped for it would be
        // lost. A plain report, which never waits, still frees the place of
        // one that a newer message in the queue supersedes.
        if (plain) return q.Superseded(nullptr);
        return std::nullopt;
      },
      &victim);
  int64_t dropped = victim ? 1 : 0;
  if (st == util::ChanStatus::kWouldBlock) {
    if (plain) {
      ++dropped;
    } else {
      queue.Send(std::move(rsp), *ctx);
    }
  }
  if (dropped > 0) pageDrops.Add(dropped, "page reads too slowly: %d superseded messages dropped");
}

}  // namespace teleop::session
