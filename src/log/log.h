#pragma once

// The one process-wide logger. Entries go to the system journal when the
// process runs as a system service, else one numbered line each on standard
// error. Everything logs through the level functions at the end of this file.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "log/format.h"
#include "log/source_location.h"

namespace teleop::log {

enum class Level : int { kPanic = 0, kFatal = 1, kError = 2, kWarning = 3, kInfo = 4, kDebug = 5, kTrace = 6 };

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Entry {
  Level level = Level::kInfo;
  std::string message;
  Fields fields;  // CODE_FILE and CODE_LINE when made through a level function
};

class Formatter {
 public:
  virtual ~Formatter() = default;
  virtual std::string Format(const Entry& entry) = 0;
};

class Hook {
 public:
  virtual ~Hook() = default;
  // Sends one entry; returns the error text, empty on success.
  virtual std::string Fire(const Entry& entry) = 0;
};

// Numbered lines: "%s %d [%s] %s %v:%v\n" (time, running number, level,
// message, file:line), or "%s %d [%s] %s\n" without a location.
class CustomFormatter : public Formatter {
 public:
  std::string Format(const Entry& entry) override;

 private:
  std::atomic<int32_t> counter_{0};
};

// key=value text form, as a plain structured logger writes by default.
class TextFormatter : public Formatter {
 public:
  std::string Format(const Entry& entry) override;
};

// The level's name in capitals, "WARN" for warning, "UNKNOWN" outside the seven.
std::string LevelText(Level level);
// Local time "2006-01-02 15:04:05.999999999", trailing fraction zeros dropped.
std::string TimeText();

class Logger {
 public:
  Logger();

  void SetLevel(Level level) { level_.store(static_cast<int>(level)); }
  Level GetLevel() const { return static_cast<Level>(level_.load()); }
  bool Enabled(Level level) const { return static_cast<int>(level) <= level_.load(); }

  // Writes go to this sink; by default standard error.
  void SetOutput(std::function<void(std::string_view)> out);
  void SetFormatter(std::unique_ptr<Formatter> formatter);
  void AddHook(std::unique_ptr<Hook> hook);
  void SetExitFunc(std::function<void(int)> exit);

  // Emits one entry when its level is enabled: hooks first, then the
  // formatted line under the output lock.
  void Log(Level level, std::string message, Fields fields = {});
  void Exit(int code);

 private:
  std::atomic<int> level_;
  std::mutex out_mu_;
  std::function<void(std::string_view)> out_;
  std::unique_ptr<Formatter> formatter_;
  std::mutex hooks_mu_;
  std::vector<std::unique_ptr<Hook>> hooks_;
  std::function<void(int)> exit_;
};

// The process-wide logger; the first call creates it (journal or standard
// error), exactly once.
Logger& GetLogger();

// Builds a logger as the process-wide one is built. cgroup_path and
// journal_socket are parameters so tests can point them elsewhere.
std::unique_ptr<Logger> NewLogger(const std::string& cgroup_path = "/proc/self/cgroup",
                                  const std::string& journal_socket = "/run/systemd/journal/socket");

// Whether the process runs as a system service: the trimmed cgroup text ends
// with ".service".
bool IsService(const std::string& cgroup_path = "/proc/self/cgroup");
bool IsServiceCgroupText(std::string_view text);

// Ends the process abnormally (status 2) with the message on standard error.
[[noreturn]] void Abend(std::string_view message);

// Ends the process with the status at once, after flushing standard output
// and error. Other threads may still be running, so no static destructors
// run under them (std::exit would run them).
[[noreturn]] void ExitNow(int code);

namespace detail {
void Emit(Level level, const SourceLocation& loc, std::string message);
}

// A format string together with the location of the code that wrote it.
struct Fmt {
  std::string_view text;
  SourceLocation loc;
  template <typename S>
    requires std::convertible_to<const S&, std::string_view>
  Fmt(const S& s, SourceLocation l = SourceLocation::current()) : text(s), loc(l) {}
};

// The level functions escape the control characters of the values they print,
// never of the format (SprintfEscaped): an outside text cannot forge a line of
// the text log or of the journal's MESSAGE, the service's own texts stay.
template <typename... A>
[[noreturn]] void Fatalf(Fmt f, const A&... args) {
  detail::Emit(Level::kFatal, f.loc, SprintfEscaped(f.text, args...));
  GetLogger().Exit(1);
  std::abort();  // only reached when a test replaces the exit function
}
template <typename... A>
void Errorf(Fmt f, const A&... args) {
  if (GetLogger().Enabled(Level::kError)) detail::Emit(Level::kError, f.loc, SprintfEscaped(f.text, args...));
}
template <typename... A>
void Warnf(Fmt f, const A&... args) {
  if (GetLogger().Enabled(Level::kWarning))
    detail::Emit(Level::kWarning, f.loc, SprintfEscaped(f.text, args...));
}
template <typename... A>
void Infof(Fmt f, const A&... args) {
  if (GetLogger().Enabled(Level::kInfo)) detail::Emit(Level::kInfo, f.loc, SprintfEscaped(f.text, args...));
}
template <typename... A>
void Debugf(Fmt f, const A&... args) {
  if (GetLogger().Enabled(Level::kDebug)) detail::Emit(Level::kDebug, f.loc, SprintfEscaped(f.text, args...));
}

// Value lists: Error(a, b) and Info(a, b) join like Sprint, Infoln like
// Sprintln. They are types so that a defaulted location can follow the
// values; write them as expressions (`log::Info("x", v);`).
template <typename... A>
struct Error {
  Error(const A&... args, SourceLocation loc = SourceLocation::current()) {
    if (GetLogger().Enabled(Level::kError)) detail::Emit(Level::kError, loc, SprintEscaped(args...));
  }
};
template <typename... A>
Error(const A&...) -> Error<A...>;

template <typename... A>
struct Info {
  Info(const A&... args, SourceLocation loc = SourceLocation::current()) {
    if (GetLogger().Enabled(Level::kInfo)) detail::Emit(Level::kInfo, loc, SprintEscaped(args...));
  }
};
template <typename... A>
Info(const A&...) -> Info<A...>;

template <typename... A>
struct Infoln {
  Infoln(const A&... args, SourceLocation loc = SourceLocation::current()) {
    if (GetLogger().Enabled(Level::kInfo)) detail::Emit(Level::kInfo, loc, SprintlnEscaped(args...));
  }
};
template <typename... A>
Infoln(const A&...) -> Infoln<A...>;

}  // namespace teleop::log
