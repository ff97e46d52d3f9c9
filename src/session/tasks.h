#pragma once

// The tasks of one session: one thread each (started through util::Go, so a
// task that throws is logged and cancels its session), all joined before the
// session lets the next one in.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "util/context.h"
#include "util/thread.h"

namespace teleop::session {

class Tasks {
 public:
  explicit Tasks(std::shared_ptr<util::Context> cancel) : cancel_(std::move(cancel)) {}
  // Whatever way the session leaves, its tasks end with it.
  ~Tasks() {
    cancel_->Cancel();
    JoinAll();
  }
  Tasks(const Tasks&) = delete;
  Tasks& operator=(const Tasks&) = delete;

  void Go(std::string name, std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(mu_);
    threads_.push_back(util::Go(std::move(name), cancel_, std::move(fn)));
  }

  // Waits for every task, also for those started while it waits.
  void JoinAll() {
    for (;;) {
      std::vector<std::thread> batch;
      {
        std::lock_guard<std::mutex> lock(mu_);
        batch.swap(threads_);
      }
      if (batch.empty()) return;
      for (auto& t : batch) t.join();
    }
  }

 private:
  std::shared_ptr<util::Context> cancel_;
  std::mutex mu_;
  std::vector<std::thread> threads_;
};

}  // namespace teleop::session
