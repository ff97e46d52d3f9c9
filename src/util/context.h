#pragma once

// A cancellation signal shared by the tasks of one session: fired once, seen by
// everyone, waitable with or without a time limit.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace teleop::util {

class Context {
 public:
  using Callback = std::function<void()>;
  using CallbackId = uint64_t;

  Context() = default;
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // A context that is cancelled together with its parent (and on its own).
  static std::shared_ptr<Context> WithParent(const std::shared_ptr<Context>& parent);

  // Fires the signal; only the first call does anything. Callbacks run on the
  // cancelling thread, outside every lock of this context.
  void Cancel();
  // Whether the signal has fired; never waits.
  bool Done() const { return done_.load(std::memory_order_acquire); }
  // Waits until the signal fires.
  void Wait() const;
  // Waits up to `timeout`; true when the signal fired.
  bool WaitFor(std::chrono::nanoseconds timeout) const;
  bool WaitUntil(std::chrono::steady_clock::time_point deadline) const;

  // Registers a callback for the cancellation. When the signal has already
  // fired the callback runs at once on this thread and 0 is returned.
  CallbackId OnCancel(Callback fn) const;
  // Drops a callback. If it is running on another thread, waits until it has
  // finished, so whatever it touches may be destroyed after this returns.
  void RemoveCallback(CallbackId id) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::atomic<bool> done_{false};
  mutable CallbackId next_id_ = 1;
  mutable std::map<CallbackId, Callback> callbacks_;
  CallbackId running_ = 0;  // the callback Cancel() is running now
  std::thread::id running_thread_;
  std::weak_ptr<Context> parent_;
  CallbackId parent_callback_ = 0;
};

// Removes its callback when it goes out of scope.
class CancelCallback {
 public:
  CancelCallback(const Context& ctx, Context::Callback fn);
  ~CancelCallback();
  CancelCallback(const CancelCallback&) = delete;
  CancelCallback& operator=(const CancelCallback&) = delete;

 private:
  const Context& ctx_;
  Context::CallbackId id_;
};

}  // namespace teleop::util
