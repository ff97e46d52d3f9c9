#pragma once

// The real service binary, run with a run configuration of the bench's, and
// what /proc tells about it.

#include <chrono>
#include <memory>
#include <string>

#include "app/child_process.h"

namespace teleop::bench {

struct ServiceSettings {
  std::string binary;        // the built teleop executable
  std::string dir;           // scratch folder for its configuration files
  std::string cert_dir;      // server.pem, server.key, ca.pem
  std::string cloud;         // "127.0.0.1:port" of the fake cloud (TLS)
  std::string stream, call;  // the fake driver's addresses
  int check_state_interval_ms = 10;
  std::string cpus;  // taskset CPU list; empty: not pinned
};

class Service {
 public:
  explicit Service(const ServiceSettings& settings);
  ~Service();

  // Waits for "[info] start http server listening on ..." and the port;
  // returns the error text, empty on success.
  std::string WaitListening(std::chrono::seconds limit);
  int port() const { return port_; }
  // From the fork to the time stamped on the listening entry.
  double StartupMs() const { return startup_ms_; }

  double CpuSeconds() const;  // utime + stime so far
  double RssMiB() const;      // VmRSS now
  // Voluntary and involuntary context switches of its threads alive now.
  long long ContextSwitches() const;
  // Numbered log entries at the level ("ERROR", "WARN") and the first of them.
  int CountEntries(const std::string& level, std::string* first);
  // Occurrences of the text in its standard error so far.
  int Count(const std::string& text);
  // The last lines of its standard error.
  std::string LogTail(size_t lines);
  // Ends the process (SIGTERM, then SIGKILL after the limit).
  void Stop(std::chrono::seconds limit);

 private:
  std::chrono::system_clock::time_point started_;
  std::unique_ptr<testing::ChildProcess> child_;
  int port_ = 0;
  double startup_ms_ = 0;
};

}  // namespace teleop::bench
