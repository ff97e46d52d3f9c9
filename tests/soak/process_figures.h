#pragma once

// What the process holds, read from /proc/self: the service and its fake
// peers share the process, so these are their figures together.

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

namespace teleop::soak {

struct ProcessFigures {
  int threads = 0;
  int fds = 0;
  long rss_kib = 0;

  bool operator==(const ProcessFigures&) const = default;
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

// "name xN" of each thread name, for a reader hunting a thread that stays.
inline std::string ThreadNames() {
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
  std::string out;
  for (const auto& [name, n] : names) out += name + " x" + std::to_string(n) + "; ";
  return out;
}

inline ProcessFigures ReadProcessFigures() {
  ProcessFigures f;
  f.threads = CountEntries("/proc/self/task");
  // The listing's own descriptor is open while it is read.
  f.fds = CountEntries("/proc/self/fd") - 1;
  f.rss_kib = RssKib();
  return f;
}

}  // namespace teleop::soak
