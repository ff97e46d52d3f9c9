/*
 * Starts a program through fork and execve with its standard output and error redirected into
 * pipes. Each pipe is drained on its own reader thread into a string, under one mutex. Wait polls
 * waitpid without blocking, and on success marks the child reaped and joins the readers. The
 * destructor kills and reaps a child that was never reaped. ListeningPort matches the child's
 * socket inodes against the kernel's TCP tables.
 */
#include "app/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace teleop::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ChildProcess::ChildProcess(const std::string& binary, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env, const std::string& cwd) {
  int out[2], err[2];
  // O_CLOEXEC keeps the original pipe ends out of the executed program, while the copies that dup2
  // puts on descriptors 1 and 2 do not carry the flag and survive execve.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> env_list;
  for (char** e = environ; *e != nullptr; ++e) {
    // Inherited TELEOP_TEST_ variables are dropped, so the child sees only the ones passed in env.
    if (std::string_view(*e).starts_with("TELEOP_TEST_")) continue;
    env_list.emplace_back(*e);
  }
  for (const auto& [k, v] : env) env_list.push_back(k + "=" + v);
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env_list) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    // Status 127 reports a failed chdir or execve, and Wait reads it like any other exit.
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::execve(binary.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  readers_.emplace_back([this, fd = out[0]] { Collect(fd, &out_); });
  readers_.emplace_back([this, fd = err[0]] { Collect(fd, &err_); });
}

ChildProcess::~ChildProcess() {
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    Wait(10s);
  }
  // Empty when Wait reaped the child; otherwise each reader ends once every write end of its pipe
  // is closed.
  for (auto& t : readers_) t.join();
}

int ChildProcess::Wait(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      // Joining here makes Out and Err complete once a status is returned.
      for (auto& t : readers_) t.join();
      readers_.clear();
      // The exit code for a normal exit, else 128 plus the signal number, so SIGKILL gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(10ms);
  }
  return -1;
}

bool ChildProcess::WaitForErr(const std::string& text, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (Err().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

void ChildProcess::Kill() {
  ::kill(pid_, SIGKILL);
  Wait(10s);
}

int ChildProcess::ListeningPort() const {
  std::set<std::string> inodes;
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec)) {
    const std::string target = fs::read_symlink(fd.path(), ec).string();
    // The link text "socket:[12345]" becomes the inode "12345": the 8-character prefix and the
    // closing bracket are dropped.
    if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
  }
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, skip, inode;
      fields >> slot >> local >> remote >> state;
      for (int i = 0; i < 5; ++i) fields >> skip;  // queues, timers, retransmits, uid, timeouts
      fields >> inode;
      // State 0A marks a listening socket, and the local address ends in the port in hex, so
      // ":1F90" gives 8080.
      if (state == "0A" && inodes.count(inode))
        return std::stoi(local.substr(local.rfind(':') + 1), nullptr, 16);
    }
  }
  return 0;
}

int ChildProcess::WaitForListeningPort(std::chrono::milliseconds limit) const {
  for (const auto end = std::chrono::steady_clock::now() + limit;;) {
    if (const int port = ListeningPort(); port != 0) return port;
    if (std::chrono::steady_clock::now() >= end) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string ChildProcess::Out() {
  std::lock_guard<std::mutex> lock(mu_);
  return out_;
}

std::string ChildProcess::Err() {
  std::lock_guard<std::mutex> lock(mu_);
  return err_;
}

void ChildProcess::Collect(int fd, std::string* into) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // Stops at end of file or on a read error, then closes the read end.
    if (n <= 0) break;
    std::lock_guard<std::mutex> lock(mu_);
    into->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
}

}  // namespace teleop::testing
