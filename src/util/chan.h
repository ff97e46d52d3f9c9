#pragma once

// A queue between tasks. Capacity 0 is a hand-over: a send completes only when
// a receiver takes the item. Capacity N buffers up to N items. Close wakes every
// waiter; items already buffered can still be received, then receives report
// kClosed. Every blocking call may also end on a cancellation or a time limit.
// The buffer type is a parameter, so a queue may keep an index of its items:
// it needs empty, size, front, pop_front, push_back and erase (of what a
// TrySendDropping pick names).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "util/context.h"

namespace teleop::util {

enum class ChanStatus {
  kOk,
  kClosed,     // the queue is closed (and, for a receive, empty)
  kCancelled,  // the given cancellation fired first
  kTimeout,    // the time limit passed first
  kWouldBlock  // a Try call that could not complete at once
};

const char* ChanStatusText(ChanStatus status);

template <typename T>
struct RecvResult {
  ChanStatus status = ChanStatus::kClosed;
  std::optional<T> value;  // set exactly when status is kOk

  bool ok() const { return status == ChanStatus::kOk; }
  explicit operator bool() const { return ok(); }
  T& operator*() { return *value; }
  const T& operator*() const { return *value; }
  T* operator->() { return &*value; }
  const T* operator->() const { return &*value; }
};

template <typename T, typename Buffer = std::deque<T>>
class Chan {
 public:
  using Duration = std::chrono::nanoseconds;

  explicit Chan(size_t capacity = 0) : core_(std::make_shared<Core>(capacity)) {}
  Chan(const Chan&) = delete;
  Chan& operator=(const Chan&) = delete;

  size_t capacity() const { return core_->capacity; }

  ChanStatus Send(T item) { return DoSend(std::move(item), nullptr, std::nullopt, false); }
  ChanStatus Send(T item, const Context& ctx) { return DoSend(std::move(item), &ctx, std::nullopt, false); }
  ChanStatus SendFor(T item, Duration timeout) {
    return DoSend(std::move(item), nullptr, Deadline(timeout), false);
  }
  ChanStatus SendFor(T item, Duration timeout, const Context& ctx) {
    return DoSend(std::move(item), &ctx, Deadline(timeout), false);
  }
  // Never waits: kOk, kClosed, or kWouldBlock when the buffer is full (for
  // capacity 0: when no receiver is waiting).
  ChanStatus TrySend(T item) { return DoSend(std::move(item), nullptr, std::nullopt, true); }

  // Never waits. As TrySend, except that when the buffer is full
  // `pick(buffer, behind)` may name a buffered item (an optional position
  // that the buffer's erase takes) that gives its place up: that item is
  // dropped and *dropped set. The place goes to the oldest sender waiting for
  // room, when one waits (`behind`): `item` does not go in ahead of it, and
  // kWouldBlock is returned. Otherwise `item` goes in at the end: kOk. `pick`
  // sees the buffer under the queue's lock. On kWouldBlock and kClosed `item`
  // is left as it was.
  template <typename Pick>
  ChanStatus TrySendDropping(T& item, Pick pick, bool* dropped) {
    *dropped = false;
    Core& c = *core_;
    std::lock_guard lock(c.mu);
    if (c.closed) return ChanStatus::kClosed;
    if (PlaceNow(c, item)) return ChanStatus::kOk;
    if (c.buf.empty()) return ChanStatus::kWouldBlock;
    const bool behind = !c.senders.empty();
    const auto victim = pick(std::as_const(c.buf), behind);
    if (!victim) return ChanStatus::kWouldBlock;
    c.buf.erase(*victim);
    *dropped = true;
    if (behind) {
      AdmitSender(c);
      return ChanStatus::kWouldBlock;
    }
    c.buf.push_back(std::move(item));
    return ChanStatus::kOk;
  }

  RecvResult<T> Recv() { return DoRecv(nullptr, std::nullopt, false); }
  RecvResult<T> Recv(const Context& ctx) { return DoRecv(&ctx, std::nullopt, false); }
  RecvResult<T> RecvFor(Duration timeout) { return DoRecv(nullptr, Deadline(timeout), false); }
  RecvResult<T> RecvFor(Duration timeout, const Context& ctx) {
    return DoRecv(&ctx, Deadline(timeout), false);
  }
  // Never waits: kOk, kClosed, or kWouldBlock when nothing is there.
  RecvResult<T> TryRecv() { return DoRecv(nullptr, std::nullopt, true); }

  void Close() {
    std::lock_guard lock(core_->mu);
    core_->closed = true;
    core_->NotifyAll();
  }
  bool Closed() const {
    std::lock_guard lock(core_->mu);
    return core_->closed;
  }
  // Items in the buffer (always 0 for capacity 0).
  size_t Size() const {
    std::lock_guard lock(core_->mu);
    return core_->buf.size();
  }

 private:
  using Clock = std::chrono::steady_clock;

  struct SendWaiter {
    explicit SendWaiter(T* i) : item(i) {}
    T* item;
    bool done = false;
    std::condition_variable cv;
  };
  struct RecvWaiter {
    std::optional<T> slot;
    bool done = false;
    std::condition_variable cv;
  };
  struct Core {
    explicit Core(size_t cap) : capacity(cap) {}
    const size_t capacity;
    std::mutex mu;
    bool closed = false;
    Buffer buf;
    std::list<SendWaiter*> senders;
    std::list<RecvWaiter*> receivers;

    void NotifyAll() {
      for (auto* w : senders) w->cv.notify_one();
      for (auto* w : receivers) w->cv.notify_one();
    }
  };

  static std::optional<Clock::time_point> Deadline(Duration timeout) { return Clock::now() + timeout; }

  // Wakes this queue's waiters when ctx fires; they then see ctx.Done().
  void Watch(std::optional<CancelCallback>& watch, const Context* ctx) {
    if (ctx == nullptr) return;
    watch.emplace(*ctx, [core = core_] {
      std::lock_guard lock(core->mu);
      core->NotifyAll();
    });
  }

  // Waits on cv until ready() or the queue closes, ctx fires or the deadline
  // passes; returns kOk when ready().
  template <typename Ready>
  ChanStatus WaitOn(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, const Context* ctx,
                    std::optional<Clock::time_point> deadline, Ready ready) {
    for (;;) {
      if (ready()) return ChanStatus::kOk;
      if (core_->closed) return ChanStatus::kClosed;
      if (ctx != nullptr && ctx->Done()) return ChanStatus::kCancelled;
      if (deadline) {
        if (cv.wait_until(lock, *deadline) == std::cv_status::timeout && !ready()) {
          if (core_->closed) return ChanStatus::kClosed;
          if (ctx != nullptr && ctx->Done()) return ChanStatus::kCancelled;
          return ChanStatus::kTimeout;
        }
      } else {
        cv.wait(lock);
      }
    }
  }

  // Under c.mu: hands the item to a waiting receiver or buffers it; false
  // (the item untouched) when it would have to wait.
  static bool PlaceNow(Core& c, T& item) {
    if (!c.receivers.empty()) {
      RecvWaiter* r = c.receivers.front();
      c.receivers.pop_front();
      r->slot.emplace(std::move(item));
      r->done = true;
      r->cv.notify_one();
      return true;
    }
    if (c.buf.size() < c.capacity) {
      c.buf.push_back(std::move(item));
      return true;
    }
    return false;
  }

  // Under c.mu, with a place free in the buffer: the oldest waiting sender's
  // item takes it.
  static void AdmitSender(Core& c) {
    if (c.senders.empty()) return;
    SendWaiter* s = c.senders.front();
    c.senders.pop_front();
    c.buf.push_back(std::move(*s->item));
    s->done = true;
    s->cv.notify_one();
  }

  ChanStatus DoSend(T item, const Context* ctx, std::optional<Clock::time_point> deadline, bool try_only) {
    if (ctx != nullptr && ctx->Done()) return ChanStatus::kCancelled;
    std::optional<CancelCallback> watch;
    Watch(watch, ctx);
    Core& c = *core_;
    std::unique_lock lock(c.mu);
    if (c.closed) return ChanStatus::kClosed;
    if (PlaceNow(c, item)) return ChanStatus::kOk;
    if (try_only) return ChanStatus::kWouldBlock;
    SendWaiter w(&item);
    c.senders.push_back(&w);
    const ChanStatus st = WaitOn(lock, w.cv, ctx, deadline, [&w] { return w.done; });
    if (st != ChanStatus::kOk) c.senders.remove(&w);
    return st;
  }

  RecvResult<T> DoRecv(const Context* ctx, std::optional<Clock::time_point> deadline, bool try_only) {
    RecvResult<T> out;
    if (ctx != nullptr && ctx->Done()) {
      out.status = ChanStatus::kCancelled;
      return out;
    }
    std::optional<CancelCallback> watch;
    Watch(watch, ctx);
    Core& c = *core_;
    std::unique_lock lock(c.mu);
    if (!c.buf.empty()) {
      out.value.emplace(std::move(c.buf.front()));
      c.buf.pop_front();
      AdmitSender(c);
      out.status = ChanStatus::kOk;
      return out;
    }
    if (!c.senders.empty()) {
      SendWaiter* s = c.senders.front();
      c.senders.pop_front();
      out.value.emplace(std::move(*s->item));
      s->done = true;
      s->cv.notify_one();
      out.status = ChanStatus::kOk;
      return out;
    }
    if (c.closed) {
      out.status = ChanStatus::kClosed;
      return out;
    }
    if (try_only) {
      out.status = ChanStatus::kWouldBlock;
      return out;
    }
    RecvWaiter w;
    c.receivers.push_back(&w);
    out.status = WaitOn(lock, w.cv, ctx, deadline, [&w] { return w.done; });
    if (out.status == ChanStatus::kOk) {
      out.value = std::move(w.slot);
    } else {
      c.receivers.remove(&w);
    }
    return out;
  }

  std::shared_ptr<Core> core_;
};

}  // namespace teleop::util
