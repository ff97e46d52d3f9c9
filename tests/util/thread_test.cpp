#include "util/thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>

#include "log/log.h"

namespace teleop::util {
namespace {

using ::testing::HasSubstr;

struct Case {
  const char* name;
  std::function<void()> body;
  bool cancels;
  const char* logged;  // empty: nothing logged
};

// A body that throws is logged with the thread's name and cancels its owner
// instead of ending the process; one that returns touches neither.
TEST(Thread, EscapingExceptionIsLoggedAndCancelsTheOwner) {
  std::mutex mu;
  std::string logged;
  log::GetLogger().SetOutput([&](std::string_view line) {
    std::lock_guard<std::mutex> lock(mu);
    logged += line;
  });
  const Case cases[] = {
      {"returns", [] {}, false, ""},
      {"throws a standard exception", [] { throw std::runtime_error("boom"); }, true,
       "[ERROR] thread worker ended by an uncaught exception: boom"},
      {"throws something else", [] { throw 42; }, true,
       "[ERROR] thread worker ended by an uncaught exception: an exception of unknown type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> lock(mu);
      logged.clear();
    }
    auto owner = std::make_shared<Context>();
    Go("worker", owner, c.body).join();
    EXPECT_EQ(owner->Done(), c.cancels);
    std::lock_guard<std::mutex> lock(mu);
    if (*c.logged == '\0') {
      EXPECT_EQ(logged, "");
    } else {
      EXPECT_THAT(logged, HasSubstr(c.logged));
    }
  }
  // Without an owner the exception is only logged.
  Go("worker", nullptr, [] { throw std::runtime_error("alone"); }).join();
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_THAT(logged, HasSubstr("uncaught exception: alone"));
}

}  // namespace
}  // namespace teleop::util
