#pragma once

// The tasks of one session: one thread each (started through util::Go, so a
// task that throws is logged and cancels its session), all joined before the
// session lets the next one in. Tasks that have finished are joined as new
// ones start: a finished thread that is never joined keeps its stack, and a
// page may start short tasks ("start", "start_tele_control") without limit.

#include <atomic>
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
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard<std::mutex> lock(mu_);
    JoinFinished();
    threads_.push_back({util::Go(std::move(name), cancel_,
                                 [fn = std::move(fn), done] {
                                   // Also when fn throws.
                                   struct Mark {
                                     std::atomic<bool>& done;
                                     ~Mark() { done.store(true); }
                                   } mark{*done};
                                   fn();
                                 }),
                        done});
  }

  // Waits for every task, also for those started while it waits.
  void JoinAll() {
    for (;;) {
      std::vector<Task> batch;
      {
        std::lock_guard<std::mutex> lock(mu_);
        batch.swap(threads_);
      }
      if (batch.empty()) return;
      for (auto& t : batch) t.thread.join();
    }
  }

 private:
  struct Task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;  // the body has returned
  };

  // Under mu_. A finished body's thread is only returning, so the joins are short.
  void JoinFinished() {
    std::erase_if(threads_, [](Task& t) {
      if (!t.done->load()) return false;
      t.thread.join();
      return true;
    });
  }

  std::shared_ptr<util::Context> cancel_;
  std::mutex mu_;
  std::vector<Task> threads_;
};

}  // namespace teleop::session
