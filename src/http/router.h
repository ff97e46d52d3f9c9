#pragma once

// The router: access log, panic recovery and the cross-origin check in front
// of the one route, GET /ws/v1/stream/tele_control; 404 for everything else.

#include <memory>
#include <string>
#include <vector>

#include "http/context.h"

namespace teleop::log {
class Logger;
}

namespace teleop::http {

inline constexpr const char* kTeleControlPath = "/ws/v1/stream/tele_control";

// Router mode: "debug" (also for an empty text), "release" or "test". Any
// other value ends the process abnormally (status 2). In debug mode the router
// prints its routes and start-up warnings on standard output.
void SetMode(const std::string& mode);

class Router {
 public:
  // Runs the request through the middleware and the route.
  void ServeHTTP(Context& c) const;

  // The access log's own logger (text form, standard error, level info).
  log::Logger& AccessLogger() const { return *access_log_; }

 private:
  friend Router Setup(const std::vector<std::string>& allow_origins, Handler tele_control);

  void Route(Context& c) const;
  bool CrossOrigin(Context& c) const;  // false when the request has been answered
  void AccessLog(const Context& c, double latency_ms) const;

  std::vector<std::string> origins_;
  Handler tele_control_;
  std::shared_ptr<log::Logger> access_log_;
};

// Builds the router with the allowed web origins and the handler of the
// tele-control route. An empty origin list, or an entry that does not begin
// with http://, https://, ws:// or wss://, ends the process abnormally.
Router Setup(const std::vector<std::string>& allow_origins, Handler tele_control);

}  // namespace teleop::http
