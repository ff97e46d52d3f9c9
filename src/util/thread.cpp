/*
 * Wraps a thread body so that an escaping exception is logged with the thread's name and cancels
 * its owner instead of ending the process; Go starts a thread on that wrapper.
 */
#include "util/thread.h"

#include <exception>
#include <utility>

#include "log/log.h"

namespace teleop::util {

std::function<void()> Guarded(std::string name, std::shared_ptr<Context> owner, std::function<void()> body) {
  return [name = std::move(name), owner = std::move(owner), body = std::move(body)] {
    std::string what;
    try {
      body();
      // A body that returns normally neither logs nor cancels.
      return;
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
      what = "an exception of unknown type";
    }
    log::Errorf("thread %s ended by an uncaught exception: %s", name, what);
    if (owner) owner->Cancel();
  };
}

std::thread Go(std::string name, std::shared_ptr<Context> owner, std::function<void()> body) {
  return std::thread(Guarded(std::move(name), std::move(owner), std::move(body)));
}

}  // namespace teleop::util
