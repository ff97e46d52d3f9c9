#pragma once

// Every thread of the service starts through here. An exception that escapes
// a thread body would end the whole process; here it is logged with the
// thread's name and cancels what the thread works for (a session, or the
// server), whose owner then winds it down the ordinary way.

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "util/context.h"

namespace teleop::util {

// The body wrapped as above, for threads started elsewhere. `owner` may be null.
std::function<void()> Guarded(std::string name, std::shared_ptr<Context> owner, std::function<void()> body);

// A new thread running Guarded(name, owner, body).
std::thread Go(std::string name, std::shared_ptr<Context> owner, std::function<void()> body);

}  // namespace teleop::util
