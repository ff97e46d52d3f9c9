/*
 * Records each log entry as level text and message, joined by a space, in a mutex-guarded list so
 * that tests can count entries or wait for them. Install puts one shared recorder in place as the
 * global logger's formatter and sets an output sink that discards text. Format stores the entry
 * and returns an empty string. Tests usually call Clear, then run the code under test, then check
 * with Count, CountPrefix, WaitFor or All.
 */
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"

namespace teleop::mainarm {

// Keeps the level and text of every log entry.
class LogRecorder : public log::Formatter {
 public:
  static LogRecorder& Install() {
    // The lambda runs only on the first call, and later calls return the same recorder. The logger
    // owns it, so the raw pointer is valid only as long as the logger keeps this formatter.
    static LogRecorder* const recorder = [] {
      auto owned = std::make_unique<LogRecorder>();
      LogRecorder* raw = owned.get();
      log::GetLogger().SetFormatter(std::move(owned));
      log::GetLogger().SetOutput([](std::string_view) {});
      return raw;
    }();
    return *recorder;
  }

  std::string Format(const log::Entry& entry) override {
    std::lock_guard lock(mu_);
    entries_.push_back(log::LevelText(entry.level) + " " + entry.message);
    return "";
  }
  void Clear() {
    std::lock_guard lock(mu_);
    entries_.clear();
  }
  int Count(const std::string& entry) const {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const auto& e : entries_) n += e == entry;
    return n;
  }
  int CountPrefix(const std::string& prefix) const {
    std::lock_guard lock(mu_);
    int n = 0;
    // rfind starting at position 0 can only match at the start, so this counts entries that begin
    // with the prefix.
    for (const auto& e : entries_) n += e.rfind(prefix, 0) == 0;
    return n;
  }
  // Polls every millisecond until a matching entry appears or the timeout passes. A zero timeout
  // returns false without checking.
  bool WaitFor(const std::string& prefix, std::chrono::milliseconds timeout) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (CountPrefix(prefix) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  std::string All() const {
    std::lock_guard lock(mu_);
    std::string out;
    for (const auto& e : entries_) out += e + "\n";
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> entries_;
};

}  // namespace teleop::mainarm
