/*
 * Serves every request through one chain. ServeHTTP times the request and turns any exception into
 * a 500 through Recover. Route runs the cross-origin check and then either the single tele-control
 * route or the 404. AccessLog writes one entry per request. Setup checks the allowed origins and
 * normalizes them before building the router, and the preflight header values are built on first
 * use and cached for the life of the process.
 */
#include "http/router.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "log/format.h"
#include "log/log.h"
#include "util/text.h"

namespace teleop::http {
namespace {

enum class Mode { kDebug, kRelease, kTest };
// Atomic so SetMode and Setup may run on different threads; without a SetMode call the mode stays
// debug.
std::atomic<Mode> router_mode{Mode::kDebug};

constexpr const char* kAllowMethods[] = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"};
constexpr const char* kAllowHeaders[] = {"Origin",
                                         "Content-Length",
                                         "Content-Type",
                                         "Authorization",
                                         "Accept-Encoding",
                                         "X-CSRF-Token",
                                         "Accept",
                                         "Cache-Control",
                                         "X-Requested-With",
                                         "Cookie",
                                         "Sec-Websocket-Protocol",
                                         "Sec-Websocket-Version",
                                         "Sec-Websocket-Extensions",
                                         "Sec-Websocket-Key",
                                         "customer-id"};
constexpr const char* kMaxAge = "43200";  // 12 h
constexpr const char* kOriginSchemes[] = {"http://", "https://", "ws://", "wss://"};

// Comma-joined without spaces; an empty list gives an empty text.
std::string Joined(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& item : list) out += (out.empty() ? "" : ",") + item;
  return out;
}

// Lower-cased, trimmed, duplicates dropped, first occurrence kept.
std::vector<std::string> Normalize(const std::vector<std::string>& in) {
  std::vector<std::string> out;
  for (const auto& item : in) {
    std::string v = util::AsciiLower(util::TrimSpace(item));
    // A linear search keeps the first spelling and the order: {"GET", " get"} becomes {"get"}.
    if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(std::move(v));
  }
  return out;
}

// Built once, on first use. Normalize lower-cases the names to drop duplicates and they are
// upper-cased again, giving "GET,POST,PUT,PATCH,DELETE,HEAD,OPTIONS".
const std::string& PreflightMethods() {
  static const std::string text = [] {
    std::vector<std::string> list;
    for (const char* m : kAllowMethods) list.push_back(m);
    list = Normalize(list);
    for (auto& m : list) {
      for (char& c : m) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return Joined(list);
  }();
  return text;
}

const std::string& PreflightHeaders() {
  static const std::string text = [] {
    std::vector<std::string> list;
    for (const char* h : kAllowHeaders) list.push_back(h);
    list = Normalize(list);
    // Lower-casing was only for duplicate detection; each name is put back into canonical header
    // form before joining.
    for (auto& h : list) h = CanonicalHeaderKey(h);
    return Joined(list);
  }();
  return text;
}

std::string LocalTime(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills a local tm, so concurrent requests never share one static buffer.
  localtime_r(&now, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

std::string HostName() {
  char buf[256] = {};
  // One byte is held back so the name stays NUL-terminated even when it fills the buffer; a
  // failure gives the text "unknow" as it stands.
  if (::gethostname(buf, sizeof buf - 1) != 0) return "unknow";
  return buf;
}

void Recover(Context& c, const std::string& what) {
  const std::string text =
      Sprintf("\n\n[Recovery] %s panic recovered:\n%s\n\n", LocalTime("%Y/%m/%d - %H:%M:%S"), what);
  // The report goes to standard error at once, apart from the access log, which still runs
  // afterwards.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  // Once the connection belongs to a websocket there is no HTTP answer to give.
  if (c.Hijacked()) return;
  // Only the status is set, with no body; a handler's earlier headers stay in place.
  c.WriteHeader(500);
}

void NotFound(Context& c) {
  c.SetHeader("Content-Type", "text/plain");
  c.WriteHeader(404);
  c.Write("404 page not found");
}

}  // namespace

void SetMode(const std::string& mode) {
  if (mode.empty() || mode == "debug") {
    router_mode = Mode::kDebug;
  } else if (mode == "release") {
    router_mode = Mode::kRelease;
  } else if (mode == "test") {
    router_mode = Mode::kTest;
  } else {
    log::Abend(Sprintf("router mode unknown: %s (available mode: debug release test)", mode));
  }
}

// Origins are checked as given, before Normalize runs, so an entry with a leading space or an
// upper-case scheme ends the process.
Router Setup(const std::vector<std::string>& allow_origins, Handler tele_control) {
  if (allow_origins.empty()) {
    log::Abend("cross-origin settings: AllowOrigins is empty, so every web origin would be refused");
  }
  for (const auto& origin : allow_origins) {
    const bool ok = std::any_of(std::begin(kOriginSchemes), std::end(kOriginSchemes),
                                [&](const char* scheme) { return origin.starts_with(scheme); });
    if (!ok) {
      log::Abend(
          Sprintf("bad origin %q in AllowOrigins: origins must begin with http://, https://, ws:// or wss://",
                  origin));
    }
  }
  Router r;
  // CrossOrigin compares the Origin header with these stored, lower-cased entries exactly.
  r.origins_ = Normalize(allow_origins);
  r.tele_control_ = std::move(tele_control);
  r.access_log_ = std::make_shared<log::Logger>();
  if (router_mode == Mode::kDebug) {
    std::printf(
        "[ROUTER-debug] [WARNING] Running in \"debug\" mode. Switch to \"release\" mode in production "
        "(RunMode: release).\n");
    std::printf("[ROUTER-debug] %-6s %-25s --> tele_control (4 handlers)\n", "GET", kTeleControlPath);
    std::fflush(stdout);
  }
  return r;
}

void Router::ServeHTTP(Context& c) const {
  // The clock starts before any middleware, so the latency covers the cross-origin check and the
  // handler, and a request that threw is still logged after Recover.
  const auto start = std::chrono::steady_clock::now();
  try {
    Route(c);
  } catch (const std::exception& e) {
    Recover(c, e.what());
  } catch (...) {
    Recover(c, "unknown exception");
  }
  // Milliseconds as a double; AccessLog rounds up, so 0.2 ms is logged as 1ms.
  const std::chrono::duration<double, std::milli> latency = std::chrono::steady_clock::now() - start;
  AccessLog(c, latency.count());
}

void Router::Route(Context& c) const {
  if (!CrossOrigin(c)) return;
  // Only an exact match routes: a POST to the path, or the path with a trailing slash, gets the
  // 404; a null handler leaves the response untouched.
  if (c.Method() == "GET" && c.Path() == kTeleControlPath) {
    if (tele_control_) tele_control_(c);
    return;
  }
  NotFound(c);
}

bool Router::CrossOrigin(Context& c) const {
  const std::string origin = c.GetHeader("Origin");
  // Without an Origin header there is no browser cross-origin request, so it passes without any
  // CORS headers.
  if (origin.empty()) return true;
  const std::string host = c.GetHeader("Host");
  // A page of the service's own origin is no cross-origin request.
  if (origin == "http://" + host || origin == "https://" + host) return true;
  // An origin outside the list gets a bare 403, and the route never runs.
  if (std::find(origins_.begin(), origins_.end(), origin) == origins_.end()) {
    c.WriteHeader(403);
    return false;
  }
  // A preflight from an allowed origin is answered here with 204 and never reaches the route.
  if (c.Method() == "OPTIONS") {
    c.SetHeader("Access-Control-Allow-Credentials", "true");
    c.SetHeader("Access-Control-Allow-Methods", PreflightMethods());
    c.SetHeader("Access-Control-Allow-Headers", PreflightHeaders());
    c.SetHeader("Access-Control-Max-Age", kMaxAge);
    c.SetHeader("Access-Control-Allow-Private-Network", "true");
    // The preflight adds three Vary values, while an ordinary request below sets the single value
    // Origin.
    c.AddHeader("Vary", "Origin");
    c.AddHeader("Vary", "Access-Control-Request-Method");
    c.AddHeader("Vary", "Access-Control-Request-Headers");
    c.SetHeader("Access-Control-Allow-Origin", origin);
    c.WriteHeader(204);
    return false;
  }
  c.SetHeader("Access-Control-Allow-Credentials", "true");
  c.SetHeader("Vary", "Origin");
  c.SetHeader("Access-Control-Allow-Origin", origin);
  return true;
}

void Router::AccessLog(const Context& c, double latency_ms) const {
  // Looked up once, on the first request, and reused by every later entry.
  static const std::string hostname = HostName();
  const int latency = static_cast<int>(std::ceil(latency_ms));
  // A connection taken over by a websocket is logged as 101 whatever Status() holds.
  const int status = c.Hijacked() ? 101 : c.Status();
  const size_t length = c.ResponseBody().size();
  const std::string referer = c.GetHeader("Referer");
  const std::string agent = c.GetHeader("User-Agent");
  log::Fields fields = {
      {"hostname", hostname},
      {"statusCode", std::to_string(status)},
      {"latency", std::to_string(latency)},
      {"clientIP", c.ClientIP()},
      {"method", c.Method()},
      {"path", c.Path()},
      {"referer", referer},
      {"dataLength", std::to_string(length)},
      {"userAgent", agent},
  };
  // Handler errors replace the usual line with a numbered list, two errors giving "Error #01: ..."
  // and "Error #02: ...", logged at error level whatever the status.
  if (!c.Errors().empty()) {
    std::string text;
    for (size_t i = 0; i < c.Errors().size(); ++i) text += Sprintf("Error #%02d: %s\n", i + 1, c.Errors()[i]);
    access_log_->Log(log::Level::kError, text, std::move(fields));
    return;
  }
  const std::string msg = Sprintf("%s - %s [%s] \"%s %s\" %d %d \"%s\" \"%s\" (%dms)", c.ClientIP(), hostname,
                                  LocalTime("%d/%b/%Y:%H:%M:%S %z"), c.Method(), c.Path(), status, length,
                                  referer, agent, latency);
  // The level follows the status: 500 and above is an error, 400 to 499 a warning, and everything
  // else, 101 or 204 included, info.
  log::Level level = log::Level::kInfo;
  if (status >= 500) {
    level = log::Level::kError;
  } else if (status >= 400) {
    level = log::Level::kWarning;
  }
  access_log_->Log(level, msg, std::move(fields));
}

}  // namespace teleop::http
