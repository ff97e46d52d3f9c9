/*
 * Builds the process-wide logger and writes its entries. Logger::Log filters by level, hands the
 * entry to each hook, then formats it and passes the text to the output sink, each step under its
 * own mutex. Two formatters exist: key=value text and numbered lines with the caller's file and
 * line. NewLogger decides between the journal and standard error by reading the cgroup file, and
 * GetLogger builds that logger once on first use; the level functions reach it through
 * detail::Emit.
 */
#include "log/log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "log/journal.h"
#include "util/text.h"

namespace teleop::log {
namespace {

// Loops because write may take only part of the text; any error or zero-byte write gives up
// silently, since there is nowhere left to report it.
void WriteStderr(std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, s.data(), s.size());
    if (n <= 0) return;
    s.remove_prefix(static_cast<size_t>(n));
  }
}

const std::string* FindField(const Fields& fields, std::string_view key) {
  for (const auto& [k, v] : fields) {
    if (k == key) return &v;
  }
  return nullptr;
}

// Any byte outside letters, digits and "-._/@^+" forces quoting, including blanks, "=" and every
// non-ASCII byte; an empty value needs none and prints as nothing.
bool NeedsQuoting(std::string_view s) {
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '.' || c == '_' || c == '/' || c == '@' || c == '^' || c == '+')) {
      return true;
    }
  }
  return false;
}

std::string TextValue(std::string_view v) { return NeedsQuoting(v) ? Sprintf("%q", v) : std::string(v); }

}  // namespace

std::string LevelText(Level level) {
  switch (level) {
    case Level::kPanic: return "PANIC";
    case Level::kFatal: return "FATAL";
    case Level::kError: return "ERROR";
    case Level::kWarning: return "WARN";
    case Level::kInfo: return "INFO";
    case Level::kDebug: return "DEBUG";
    case Level::kTrace: return "TRACE";
  }
  return "UNKNOWN";
}

std::string TimeText() {
  const auto now = std::chrono::system_clock::now();
  // Whole seconds and the nanosecond remainder come from one reading, so both parts describe the
  // same instant; a negative remainder (times before the epoch) is moved into 0..999999999.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  const std::time_t secs = static_cast<std::time_t>(ns / 1000000000);
  long frac = static_cast<long>(ns % 1000000000);
  if (frac < 0) frac += 1000000000;
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  std::string out = buf;
  if (frac != 0) {
    char f[16];
    std::snprintf(f, sizeof f, ".%09ld", frac);
    std::string fs = f;
    while (fs.back() == '0') fs.pop_back();
    out += fs;
  }
  return out;
}

std::string CustomFormatter::Format(const Entry& entry) {
  // fetch_add returns the old value, so the first entry is numbered 1; the atomic keeps numbers
  // unique when several threads log at once.
  const int32_t n = counter_.fetch_add(1) + 1;
  const std::string time = TimeText();
  const std::string level = LevelText(entry.level);
  const std::string* file = FindField(entry.fields, "CODE_FILE");
  const std::string* line = FindField(entry.fields, "CODE_LINE");
  if (file != nullptr && line != nullptr) {
    return Sprintf("%s %d [%s] %s %v:%v\n", time, n, level, entry.message, *file, *line);
  }
  return Sprintf("%s %d [%s] %s\n", time, n, level, entry.message);
}

std::string TextFormatter::Format(const Entry& entry) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string zone;
  // The offset is seconds east of UTC: 7200 prints "+02:00", -19800 prints "-05:30", and zero
  // prints "Z".
  if (tm.tm_gmtoff == 0) {
    zone = "Z";
  } else {
    const long off = tm.tm_gmtoff;
    zone = Sprintf("%c%02d:%02d", off < 0 ? '-' : '+', std::labs(off) / 3600, (std::labs(off) % 3600) / 60);
  }
  std::string level = LevelText(entry.level);
  std::transform(level.begin(), level.end(), level.begin(), [](char c) { return std::tolower(c); });
  if (entry.level == Level::kWarning) level = "warning";
  std::string out = "time=" + TextValue(std::string(buf) + zone) + " level=" + level +
                    " msg=" + TextValue(entry.message);
  Fields sorted = entry.fields;
  // Sorting the copied pairs orders fields by key, then by value for equal keys, so the output
  // does not depend on the order the caller gave.
  std::sort(sorted.begin(), sorted.end());
  for (const auto& [k, v] : sorted) out += " " + k + "=" + TextValue(v);
  return out + "\n";
}

Logger::Logger()
    : level_(static_cast<int>(Level::kInfo)),
      out_(WriteStderr),
      formatter_(std::make_unique<TextFormatter>()),
      exit_(ExitNow) {}

void Logger::SetOutput(std::function<void(std::string_view)> out) {
  std::lock_guard lock(out_mu_);
  out_ = std::move(out);
}

void Logger::SetFormatter(std::unique_ptr<Formatter> formatter) {
  std::lock_guard lock(out_mu_);
  formatter_ = std::move(formatter);
}

void Logger::AddHook(std::unique_ptr<Hook> hook) {
  std::lock_guard lock(hooks_mu_);
  hooks_.push_back(std::move(hook));
}

void Logger::SetExitFunc(std::function<void(int)> exit) { exit_ = std::move(exit); }

// Hook errors go straight to standard error rather than back through Log, so a failing hook cannot
// recurse into itself. Hooks run before the line is formatted, and the two mutexes let one thread
// format while another runs hooks.
void Logger::Log(Level level, std::string message, Fields fields) {
  if (!Enabled(level)) return;
  Entry entry{level, std::move(message), std::move(fields)};
  {
    std::lock_guard lock(hooks_mu_);
    for (const auto& hook : hooks_) {
      const std::string err = hook->Fire(entry);
      if (!err.empty()) WriteStderr(Sprintf("Failed to fire hook: %v\n", err));
    }
  }
  std::lock_guard lock(out_mu_);
  out_(formatter_->Format(entry));
}

void Logger::Exit(int code) { exit_(code); }

bool IsServiceCgroupText(std::string_view text) {
  text = util::TrimSpace(text);
  constexpr std::string_view kSuffix = ".service";
  return text.size() >= kSuffix.size() && text.substr(text.size() - kSuffix.size()) == kSuffix;
}

bool IsService(const std::string& cgroup_path) {
  struct stat st;
  // A directory or a missing path counts as not a service before any read is tried.
  if (::stat(cgroup_path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  std::ifstream in(cgroup_path, std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return false;
  return IsServiceCgroupText(text.str());
}

// Runs as a service only when the cgroup text says so; the journal then becomes the only
// destination. Otherwise the numbered-line formatter replaces the default key=value one.
std::unique_ptr<Logger> NewLogger(const std::string& cgroup_path, const std::string& journal_socket) {
  auto logger = std::make_unique<Logger>();
  logger->SetLevel(Level::kInfo);
  if (IsService(cgroup_path)) {
    journal::Setup(*logger, journal_socket);
  } else {
    logger->SetFormatter(std::make_unique<CustomFormatter>());
  }
  return logger;
}

Logger& GetLogger() {
  // The pointer is released and never deleted, so the logger is never destroyed at exit, while
  // other threads may still use it; the function-local static is initialised once even under
  // concurrent first calls.
  static Logger* const logger = NewLogger().release();  // created once, lives to the end
  return *logger;
}

// std::_Exit runs no atexit handlers or destructors and does not flush stdio itself, so both
// streams are flushed here first.
void ExitNow(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

void Abend(std::string_view message) {
  WriteStderr("panic: " + std::string(message) + "\n");
  std::_Exit(2);
}

namespace detail {
// Every level function passes through here, so each of their entries carries CODE_FILE and
// CODE_LINE, which CustomFormatter prints and the journal keeps as field names.
void Emit(Level level, const SourceLocation& loc, std::string message) {
  GetLogger().Log(level, std::move(message),
                  {{"CODE_FILE", loc.file_name()}, {"CODE_LINE", std::to_string(loc.line())}});
}
}  // namespace detail

}  // namespace teleop::log
