#pragma once

// System-journal routing: a client of the journal's native datagram protocol
// and the hook that hands every log entry to it.

#include <string>
#include <string_view>

#include "log/log.h"

namespace teleop::journal {

inline constexpr const char* kSocketPath = "/run/systemd/journal/socket";

class Client {
 public:
  explicit Client(std::string socket_path = kSocketPath) : path_(std::move(socket_path)) {}

  // Whether a datagram socket can be connected to the journal.
  bool Enabled() const;
  // Sends MESSAGE with PRIORITY and the fields; returns the error text, empty
  // on success. Entries too large for one datagram go through a memfd.
  std::string Send(std::string_view message, int priority, const log::Fields& vars) const;

  // The datagram payload for an entry (fields in the given order).
  static std::string Encode(std::string_view message, int priority, const log::Fields& vars);

 private:
  std::string path_;
};

// Journal priority of a log level (-1 for trace, which has no row).
int Priority(log::Level level);

// Field names as the journal takes them: A-Z and 0-9 kept, a-z upper-cased,
// every other character one "_", then one leading "_" dropped.
char StringifyOp(char32_t c);
std::string StringifyKey(std::string_view name);
log::Fields StringifyEntries(const log::Fields& fields);

class JournalHook : public log::Hook {
 public:
  explicit JournalHook(std::string socket_path = kSocketPath) : client_(std::move(socket_path)) {}
  std::string Fire(const log::Entry& entry) override;

 private:
  Client client_;
};

// Switches a logger to the journal; ends the process abnormally when the
// journal cannot be reached.
void Setup(log::Logger& logger, const std::string& socket_path = kSocketPath);

}  // namespace teleop::journal
