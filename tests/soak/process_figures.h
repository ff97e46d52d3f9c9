#pragma once

// What the process holds, read from /proc/self: the service and its fake
// peers share the process, so these are their figures together.

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

namespace teleop::soak {

// gRPC's default executor: a pool the library grows when its queued jobs
// wait (the fake cloud's callback server hands it each call's end) and keeps
// for the life of the process, up to two threads per processor.
inline constexpr const char* kExecutorThread = "default-executo";

inline int ExecutorCap() { return 2 * static_cast<int>(sysconf(_SC_NPROCESSORS_CONF)); }

// gRPC's timer threads: a small pool the library grows while its timers
// (call deadlines, keepalives) fire and trims itself; seen at two or three.
inline constexpr const char* kTimerThread = "grpc_global_tim";
inline constexpr int kTimerCap = 4;

struct ProcessFigures {
  int threads = 0;
  int executor_threads = 0;  // of threads
  int timer_threads = 0;     // of threads
  int fds = 0;
  long rss_kib = 0;
  long heap_kib = 0;  // in use by malloc: what RSS holds less the allocator's slack

  // Threads that are not the library's pools: these must not grow at all.
  int own_threads() const { return threads - executor_threads - timer_threads; }
};

// Entries of a /proc folder, "." and ".." left out.
inline int CountEntries(const char* path) {
  DIR* dir = opendir(path);
  if (dir == nullptr) return -1;
  int n = 0;
  while (const dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
  }
  closedir(dir);
  return n;
}

inline long RssKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    long kib = 0;
    if (std::sscanf(line.c_str(), "VmRSS: %ld kB", &kib) == 1) return kib;
  }
  return -1;
}

inline std::map<std::string, int> ThreadNameCounts() {
  std::map<std::string, int> names;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      ++names[name];
    }
    closedir(dir);
  }
  return names;
}

// "name xN" of each thread name, for a reader hunting a thread that stays.
inline std::string ThreadNames() {
  std::string out;
  for (const auto& [name, n] : ThreadNameCounts()) out += name + " x" + std::to_string(n) + "; ";
  return out;
}

inline ProcessFigures ReadProcessFigures() {
  ProcessFigures f;
  f.threads = CountEntries("/proc/self/task");
  const auto names = ThreadNameCounts();
  if (const auto it = names.find(kExecutorThread); it != names.end()) f.executor_threads = it->second;
  if (const auto it = names.find(kTimerThread); it != names.end()) f.timer_threads = it->second;
  // The listing's own descriptor is open while it is read.
  f.fds = CountEntries("/proc/self/fd") - 1;
  f.rss_kib = RssKib();
  const struct mallinfo2 m = mallinfo2();
  f.heap_kib = static_cast<long>((m.uordblks + m.hblkhd) / 1024);
  return f;
}

}  // namespace teleop::soak
