/*
 * Runs the service binary as a child process, using run and environment YAML files written into a
 * scratch folder, and then reads its standard error and /proc to report readiness, startup time,
 * CPU, memory, context switches and log counts. The constructor writes both files and records the
 * start time before it spawns the child. WaitListening has to succeed before port() and
 * StartupMs() hold anything. Each query reads the child's output or its /proc entries at the
 * moment of the call, and the destructor stops the child with up to 20 seconds of grace.
 */
#include "service.h"

#include <signal.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <thread>
#include <vector>

namespace teleop::bench {
namespace {

// WaitListening waits for this text, and the log line that contains it supplies the startup time
// stamp.
constexpr const char* kListening = "[info] start http server listening on ";

void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// HttpPort is 0 here; WaitListening finds the real port afterwards with WaitForListeningPort.
std::string RunYaml(const ServiceSettings& s) {
  std::ostringstream y;
  y << "Server:\n"
    << "  RunMode: release\n  LogLevel: info\n  ServerHost: 127.0.0.1\n  HttpPort: 0\n"
    << "  CertFile: " << s.cert_dir << "/server.pem\n  KeyFile: " << s.cert_dir << "/server.key\n"
    << "  AllowDelay: 200\n  CheckStateInterval: " << s.check_state_interval_ms << "\n"
    << "  HeartBeatSecInterval: 1\n  SessionHeartbeatInterval: 5\n  HeartNotRecvAllow: 5\n"
    << "  WsHeartInterval: 30\n  FeedBackSendInterval: 20\n  OpenForceFeedBack: 0\n"
    << "  AllowOrigins: [https://page.example.com]\n"
    << "SocketServer:\n  StreamPort: " << s.stream << "\n  CallPort: " << s.call << "\n  ErrTimes: 5\n";
  return y.str();
}

// The tunnel and the session server both point at the one fake cloud address, over TLS.
std::string EnvsYaml(const ServiceSettings& s) {
  return "TunnelOutter:\n  Addr:\n    Url: " + s.cloud + "\n    IsSecure: true\n" +
         "SessionServer:\n  Addr:\n    Url: " + s.cloud + "\n    IsSecure: true\n";
}

// The local time stamped at the start of a log line, with its fraction.
std::chrono::system_clock::time_point LineTime(const std::string& line) {
  std::tm tm{};
  std::istringstream in(line);
  in >> std::get_time(&tm, "%Y-%m-%d %H:%M:%S");
  // -1 lets mktime decide whether daylight saving applies to the stamped local time.
  tm.tm_isdst = -1;
  auto t = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  if (in.peek() == '.') {
    in.get();
    std::string digits;
    while (std::isdigit(in.peek())) digits += static_cast<char>(in.get());
    // Pads the fraction to nanoseconds, so ".25" becomes 250000000 ns (250 ms); digits past the
    // ninth are cut off.
    digits.resize(9, '0');
    t += std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::nanoseconds(std::stoll(digits)));
  }
  return t;
}

// Reads the whole /proc/<pid>/<name> file into a string; the result is empty if the file cannot be
// opened.
std::string ProcFile(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

Service::Service(const ServiceSettings& s) {
  const std::string run = s.dir + "/run.yaml";
  const std::string envs = s.dir + "/envs.yaml";
  Write(run, RunYaml(s));
  Write(envs, EnvsYaml(s));
  std::string binary = s.binary;
  std::vector<std::string> args{"-c", run};
  // With a CPU list the command becomes taskset -c <cpus> <binary> -c <run.yaml>; for example cpus
  // "2-3" pins the service to CPUs 2 and 3.
  if (!s.cpus.empty()) {
    args.insert(args.begin(), {"-c", s.cpus, s.binary});
    binary = "/usr/bin/taskset";
  }
  // CONFIG and FALLBACK both name the same envs file.
  const std::map<std::string, std::string> env = {{"TELEOP_TEST_ENVS_CONFIG", envs},
                                                  {"TELEOP_TEST_ENVS_FALLBACK", envs},
                                                  {"TELEOP_TEST_CA_BUNDLE", s.cert_dir + "/ca.pem"}};
  // Taken before the child is spawned, so StartupMs includes the time needed to spawn the process.
  started_ = std::chrono::system_clock::now();
  child_ = std::make_unique<testing::ChildProcess>(binary, args, env, s.dir);
}

Service::~Service() { Stop(std::chrono::seconds(20)); }

std::string Service::WaitListening(std::chrono::seconds limit) {
  if (!child_->WaitForErr(kListening, limit)) return "the service did not listen: " + child_->Err();
  const std::string err = child_->Err();
  const size_t at = err.find(kListening);
  // Searches backward from the match to find where its line starts; npos means the entry sits on
  // the first line, so parsing starts at 0.
  const size_t line = err.rfind('\n', at);
  startup_ms_ = std::chrono::duration<double, std::milli>(
                    LineTime(err.substr(line == std::string::npos ? 0 : line + 1)) - started_)
                    .count();
  // Waits up to 4 s more for the port; 0 means none was found.
  port_ = child_->WaitForListeningPort(std::chrono::seconds(4));
  return port_ != 0 ? "" : "no listening port";
}

double Service::CpuSeconds() const {
  const std::string stat = ProcFile(child_->pid(), "stat");
  // Fields after the command name, which ends with the last ')'.
  std::istringstream in(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // Fields 14 and 15 are utime and stime in clock ticks; at 100 ticks per second, 250 ticks come
  // to 2.5 s.
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double Service::RssMiB() const {
  std::istringstream in(ProcFile(child_->pid(), "status"));
  std::string line;
  while (std::getline(in, line)) {
    // The value is in kB, so "VmRSS:  20480 kB" gives 20.0 MiB; stod stops at " kB".
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

long long Service::ContextSwitches() const {
  long long n = 0;
  std::error_code ec;
  const std::string task = "/proc/" + std::to_string(child_->pid()) + "/task";
  // The error_code form gives an empty iteration, and so 0, if the process has gone.
  for (const auto& t : std::filesystem::directory_iterator(task, ec)) {
    std::ifstream in(t.path() / "status");
    std::string line;
    while (std::getline(in, line)) {
      // "ctxt_switches:" matches both the voluntary_ and the nonvoluntary_ lines, so the two are
      // summed for each live thread.
      if (line.find("ctxt_switches:") != std::string::npos) n += std::stoll(line.substr(line.find(':') + 1));
    }
  }
  return n;
}

int Service::CountEntries(const std::string& level, std::string* first) {
  std::istringstream in(child_->Err());
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    // "<date> <time> <number> [LEVEL] ..."
    const size_t at = line.find(" [" + level + "] ");
    // A match past column 40 lies beyond the line's prefix, so a level word inside a message text
    // does not count.
    if (at == std::string::npos || at > 40) continue;
    // Only the first matching line is stored.
    if (n++ == 0 && first != nullptr) *first = line;
  }
  return n;
}

int Service::Count(const std::string& text) {
  const std::string err = child_->Err();
  int n = 0;
  // Counts matches that do not overlap, since each search resumes after the last match; "aa" in
  // "aaaa" counts 2.
  for (size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + text.size())) ++n;
  return n;
}

std::string Service::LogTail(size_t lines) {
  const std::string err = child_->Err();
  size_t at = err.size();
  // Walks back lines + 1 newlines so that a trailing newline doesn't use up a line; "a\nb\nc\n"
  // with 2 gives "b\nc\n". With fewer lines than asked, the whole text is returned.
  for (size_t n = 0; n <= lines && at != std::string::npos && at > 0; ++n) at = err.rfind('\n', at - 1);
  return at == std::string::npos ? err : err.substr(at + 1);
}

void Service::Stop(std::chrono::seconds limit) {
  // child_ is reset below, so a second Stop, such as the one from the destructor, does nothing.
  if (!child_) return;
  ::kill(child_->pid(), SIGTERM);
  // A negative result from Wait is taken to mean the child did not exit within the limit, and
  // SIGKILL follows.
  if (child_->Wait(limit) < 0) child_->Kill();
  child_.reset();
}

}  // namespace teleop::bench
