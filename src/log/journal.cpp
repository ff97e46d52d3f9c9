/*
 * Turns log entries into the journal's native datagram form and sends them, with field names
 * rewritten into the journal's key alphabet first. JournalHook::Fire is the path each entry takes:
 * StringifyEntries renames the fields, Priority maps the level, and Client::Send encodes and
 * delivers them. Setup checks with Client::Enabled that the socket can be reached, then adds the
 * hook and silences the logger's own output, so entries reach only the journal from then on.
 */
#include "log/journal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace teleop::journal {
namespace {

// Owns one descriptor and closes it on scope exit when it is non-negative, so every early return
// in Send and Enabled releases its sockets; copying is deleted so no two owners close the same
// number.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Fails when the path would fill sun_path completely: the memset leaves the last byte zero, so the
// copied path always stays NUL-terminated.
bool Address(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

// Plain form is "KEY=value\n". A value holding a newline switches to the length-prefixed form,
// e.g. "a\nb" (3 bytes) becomes KEY, '\n', bytes 03 00 00 00 00 00 00 00, then "a\nb" and the
// closing '\n'.
void Append(std::string& out, std::string_view key, std::string_view value) {
  out.append(key);
  if (value.find('\n') == std::string_view::npos) {
    out += '=';
    out.append(value);
  } else {
    // Binary-safe form: name, newline, 64-bit little-endian length, bytes.
    out += '\n';
    uint64_t n = value.size();
    for (int i = 0; i < 8; ++i) out += static_cast<char>((n >> (8 * i)) & 0xff);
    out.append(value);
  }
  out += '\n';
}

// Decodes one UTF-8 character at s[i]; invalid bytes count one each.
size_t NextChar(std::string_view s, size_t i, char32_t* c) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    *c = b;
    return 1;
  }
  // The lead byte gives the sequence length; a continuation byte (10xxxxxx) or a 5+ byte lead
  // yields 0 and counts as one invalid byte.
  int len = (b & 0xe0) == 0xc0 ? 2 : (b & 0xf0) == 0xe0 ? 3 : (b & 0xf8) == 0xf0 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    *c = 0xfffd;
    return 1;
  }
  // 0x7f >> len keeps the lead byte's payload bits: 5 for len 2, 4 for len 3, 3 for len 4. For
  // 0xC3 0xA9, v = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  char32_t v = b & (0x7f >> len);
  for (int k = 1; k < len; ++k) {
    const auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xc0) != 0x80) {
      *c = 0xfffd;
      return 1;
    }
    v = (v << 6) | (cb & 0x3f);
  }
  *c = v;
  return len;
}

}  // namespace

// Connecting a datagram socket only succeeds when something is bound at the path, so this probes
// the journal without sending anything; the socket closes on return.
bool Client::Enabled() const {
  sockaddr_un addr;
  if (!Address(path_, &addr)) return false;
  Fd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return false;
  return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

std::string Client::Encode(std::string_view message, int priority, const log::Fields& vars) {
  std::string out;
  Append(out, "PRIORITY", std::to_string(priority));
  Append(out, "MESSAGE", message);
  for (const auto& [k, v] : vars) Append(out, k, v);
  return out;
}

// First tries one datagram; only EMSGSIZE and ENOBUFS fall back to the memfd path, any other send
// error is returned as text. MSG_NOSIGNAL keeps a failed send from raising SIGPIPE.
std::string Client::Send(std::string_view message, int priority, const log::Fields& vars) const {
  sockaddr_un addr;
  if (!Address(path_, &addr)) return "journal socket path too long";
  Fd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return std::strerror(errno);
  const std::string data = Encode(message, priority, vars);
  if (::sendto(fd.get(), data.data(), data.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
               sizeof addr) >= 0) {
    return {};
  }
  if (errno != EMSGSIZE && errno != ENOBUFS) return std::strerror(errno);

  // Too large for one datagram: pass the entry as a sealed memfd.
  Fd mem(::memfd_create("journal-entry", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (mem.get() < 0) return std::strerror(errno);
  for (size_t off = 0; off < data.size();) {
    const ssize_t n = ::write(mem.get(), data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::strerror(errno);
    }
    off += static_cast<size_t>(n);
  }
  ::fcntl(mem.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  // The message carries no payload bytes, only the memfd in one SCM_RIGHTS control record; the
  // local copy of the descriptor is closed when mem goes out of scope.
  msghdr msg{};
  msg.msg_name = &addr;
  msg.msg_namelen = sizeof addr;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* cm = CMSG_FIRSTHDR(&msg);
  cm->cmsg_level = SOL_SOCKET;
  cm->cmsg_type = SCM_RIGHTS;
  cm->cmsg_len = CMSG_LEN(sizeof(int));
  const int memfd = mem.get();
  std::memcpy(CMSG_DATA(cm), &memfd, sizeof memfd);
  if (::sendmsg(fd.get(), &msg, MSG_NOSIGNAL) < 0) return std::strerror(errno);
  return {};
}

// Syslog severities: fatal maps to 2 and error to 3, info skips 5. Trace falls to the default and
// gets -1.
int Priority(log::Level level) {
  switch (level) {
    case log::Level::kPanic: return 0;
    case log::Level::kFatal: return 2;
    case log::Level::kError: return 3;
    case log::Level::kWarning: return 4;
    case log::Level::kInfo: return 6;
    case log::Level::kDebug: return 7;
    default: return -1;
  }
}

char StringifyOp(char32_t c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) return static_cast<char>(c);
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  return '_';
}

// Each decoded character maps to one output byte, so a multi-byte or invalid UTF-8 character
// becomes one "_": "user-id" gives "USER_ID". Only one leading underscore is dropped, so "__a"
// gives "_A".
std::string StringifyKey(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    char32_t c;
    i += NextChar(name, i, &c);
    out += StringifyOp(c);
  }
  if (!out.empty() && out[0] == '_') out.erase(0, 1);
  return out;
}

log::Fields StringifyEntries(const log::Fields& fields) {
  log::Fields out;
  out.reserve(fields.size());
  for (const auto& [k, v] : fields) out.emplace_back(StringifyKey(k), v);
  return out;
}

std::string JournalHook::Fire(const log::Entry& entry) {
  return client_.Send(entry.message, Priority(entry.level), StringifyEntries(entry.fields));
}

// When the journal cannot be reached, Abend ends the process here, before any hook is added. The
// no-op output means the formatter's text is discarded and only the hook delivers entries.
void Setup(log::Logger& logger, const std::string& socket_path) {
  if (!Client(socket_path).Enabled()) {
    log::Abend("Journal not available but user requests we log to it. Ignoring");
  }
  logger.AddHook(std::make_unique<JournalHook>(socket_path));
  logger.SetOutput([](std::string_view) {});
  logger.Log(log::Level::kInfo, "Journal logging enabled");
}

}  // namespace teleop::journal
