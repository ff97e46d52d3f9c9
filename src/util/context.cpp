/*
 * Implements the cancellation signal. Cancel sets the flag, wakes waiters, then runs the
 * registered callbacks one by one with the lock released. OnCancel, RemoveCallback and that loop
 * share running_ and the condition variable, so a removal either drops a pending callback or waits
 * out the running one. A child is linked to its parent through one such callback, which the
 * child's destructor removes.
 */
#include "util/context.h"

#include <utility>
#include <vector>

namespace teleop::util {

Context::~Context() {
  // The parent may already be gone; id 0 means the parent had fired when linked, so nothing was
  // registered.
  if (auto parent = parent_.lock(); parent && parent_callback_ != 0) parent->RemoveCallback(parent_callback_);
}

std::shared_ptr<Context> Context::WithParent(const std::shared_ptr<Context>& parent) {
  auto child = std::make_shared<Context>();
  child->parent_ = parent;
  std::weak_ptr<Context> weak = child;
  // The weak pointer keeps the parent's callback list from holding the child alive; a parent that
  // has already fired cancels the child here at once.
  child->parent_callback_ = parent->OnCancel([weak] {
    if (auto c = weak.lock()) c->Cancel();
  });
  return child;
}

void Context::Cancel() {
  std::unique_lock lock(mu_);
  // Relaxed suffices because mu_ is held; every later call returns here.
  if (done_.load(std::memory_order_relaxed)) return;
  done_.store(true, std::memory_order_release);
  cv_.notify_all();
  // One at a time, so that RemoveCallback can tell a callback that has not
  // run (dropped) from the one that runs now (waited for).
  while (!callbacks_.empty()) {
    auto it = callbacks_.begin();
    Callback fn = std::move(it->second);
    running_ = it->first;
    running_thread_ = std::this_thread::get_id();
    // Erased before running, so RemoveCallback for this id finds nothing to erase and waits on
    // running_ instead.
    callbacks_.erase(it);
    lock.unlock();
    fn();
    lock.lock();
    running_ = 0;
    cv_.notify_all();
  }
}

void Context::Wait() const {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return Done(); });
}

bool Context::WaitFor(std::chrono::nanoseconds timeout) const {
  return WaitUntil(std::chrono::steady_clock::now() + timeout);
}

bool Context::WaitUntil(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(mu_);
  return cv_.wait_until(lock, deadline, [this] { return Done(); });
}

Context::CallbackId Context::OnCancel(Callback fn) const {
  {
    std::lock_guard lock(mu_);
    if (!Done()) {
      const CallbackId id = next_id_++;
      callbacks_.emplace(id, std::move(fn));
      return id;
    }
  }
  // Run outside the lock, since the callback may call back into this context.
  fn();
  return 0;
}

void Context::RemoveCallback(CallbackId id) const {
  if (id == 0) return;
  std::unique_lock lock(mu_);
  if (callbacks_.erase(id) > 0) return;
  if (running_thread_ == std::this_thread::get_id()) return;  // removed from inside the callback itself
  // Returns at once for an id that has already finished or never existed, because running_ then
  // differs from it.
  cv_.wait(lock, [&] { return running_ != id; });
}

CancelCallback::CancelCallback(const Context& ctx, Context::Callback fn)
    : ctx_(ctx), id_(ctx.OnCancel(std::move(fn))) {}

CancelCallback::~CancelCallback() { ctx_.RemoveCallback(id_); }

}  // namespace teleop::util
