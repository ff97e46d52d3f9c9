#pragma once

// The journal's side of its native protocol, for tests.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace teleop::testing {

// A datagram socket bound in a temp folder, standing in for the journal.
class FakeJournal {
 public:
  FakeJournal() {
    path_ = ::testing::TempDir() + "journal-" + std::to_string(::getpid()) + "-" + std::to_string(++seq_);
    ::unlink(path_.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    timeval tv{2, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~FakeJournal() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

  // One entry; the payload of a passed memfd is read out.
  std::string Receive() {
    std::string buf(1 << 16, '\0');
    iovec iov{buf.data(), buf.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd_, &msg, 0);
    if (n < 0) return "<nothing>";
    if (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm != nullptr && cm->cmsg_type == SCM_RIGHTS) {
      int memfd;
      std::memcpy(&memfd, CMSG_DATA(cm), sizeof memfd);
      std::string data;
      char chunk[65536];
      ssize_t r;
      ::lseek(memfd, 0, SEEK_SET);
      while ((r = ::read(memfd, chunk, sizeof chunk)) > 0) data.append(chunk, r);
      ::close(memfd);
      return data;
    }
    buf.resize(n);
    return buf;
  }

 private:
  static inline int seq_ = 0;
  std::string path_;
  int fd_ = -1;
};

// The value of a field in an entry of the journal's native protocol, in
// either of its forms; "<missing>" when the entry has no such field.
inline std::string JournalField(const std::string& entry, std::string_view key) {
  size_t at = 0;
  while (at < entry.size()) {
    const size_t end = entry.find_first_of("=\n", at);
    if (end == std::string::npos) break;
    const std::string_view name(entry.data() + at, end - at);
    std::string value;
    if (entry[end] == '=') {
      const size_t nl = entry.find('\n', end);
      value = entry.substr(end + 1, nl - end - 1);
      at = nl == std::string::npos ? entry.size() : nl + 1;
    } else {
      uint64_t n = 0;
      for (int i = 0; i < 8; ++i) n |= uint64_t{static_cast<unsigned char>(entry.at(end + 1 + i))} << (8 * i);
      value = entry.substr(end + 9, n);
      at = end + 9 + n + 1;
    }
    if (name == key) return value;
  }
  return "<missing>";
}

}  // namespace teleop::testing
