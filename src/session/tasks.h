#pragma once

// The tasks of one session: one thread each, all joined before the session
// lets the next one in. A task that throws is logged and cancels its session,
// since a thread that lets an exception escape ends the process.

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "log/log.h"
#include "util/context.h"

namespace teleop::session {

class Tasks {
 public:
  explicit Tasks(std::shared_ptr<util::Context> cancel) : cancel_(std::move(cancel)) {}
  ~Tasks() { JoinAll(); }
  Tasks(const Tasks&) = delete;
  Tasks& operator=(const Tasks&) = delete;

  void Go(std::string name, std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(mu_);
    threads_.emplace_back([cancel = cancel_, name = std::move(name), fn = std::move(fn)] {
      try {
        fn();
      } catch (const std::exception& e) {
        log::Errorf("session task %s failed: %s", name, e.what());
        cancel->Cancel();
      } catch (...) {
        log::Errorf("session task %s failed", name);
        cancel->Cancel();
      }
    });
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
