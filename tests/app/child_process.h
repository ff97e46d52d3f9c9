#pragma once

// A program started with its own pipes, for tests and the benchmark that run
// the built service binary: its output is collected by two reader threads.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace teleop::testing {

class ChildProcess {
 public:
  // Runs `binary` with the arguments in `cwd`, with this process's
  // environment (less the TELEOP_TEST_ variables) plus `env`.
  ChildProcess(const std::string& binary, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::string& cwd);
  ~ChildProcess();  // kills the process when it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Exit status, or -1 when it did not end in time.
  int Wait(std::chrono::milliseconds limit);
  bool WaitForErr(const std::string& text, std::chrono::milliseconds limit);
  void Kill();
  // The TCP port the process listens on, 0 until it listens: its socket
  // descriptors matched against the kernel's table of listening sockets.
  int ListeningPort() const;
  // The same once it listens, within `limit`; 0 when it does not.
  int WaitForListeningPort(std::chrono::milliseconds limit) const;

  std::string Out();
  std::string Err();

 private:
  void Collect(int fd, std::string* into);

  pid_t pid_ = -1;
  bool reaped_ = false;
  std::mutex mu_;
  std::string out_, err_;
  std::vector<std::thread> readers_;
};

}  // namespace teleop::testing
