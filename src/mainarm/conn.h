#pragma once

// TCP client connection to the main-arm driver, and a buffered reader over it
// with read deadlines.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/context.h"

namespace teleop::mainarm {

class Conn {
 public:
  // Takes ownership of a connected socket.
  explicit Conn(int fd);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Connects to "host:port" within `timeout`. On failure returns null and
  // sets *error ("dial tcp 127.0.0.1:1: connect: connection refused").
  static std::shared_ptr<Conn> Dial(const std::string& address, std::chrono::milliseconds timeout,
                                    std::string* error);

  // Writes all of data; returns the error text, empty on success. A write
  // that the peer does not take in also ends when `ctx` fires, or once
  // `deadline` has passed ("i/o timeout").
  std::string Write(std::string_view data, const util::Context* ctx = nullptr,
                    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
  // Whether a write ended after part of its data had gone out: the peer then
  // takes whatever is written next as the rest of that data.
  bool WriteCut() const { return write_cut_.load(); }
  // Ends the connection for both directions and wakes a reader that waits on
  // it. The descriptor itself is released with the object, so a reader on
  // another thread never sees it reused.
  void Close();
  bool closed() const;
  int fd() const { return fd_; }
  const std::string& description() const { return description_; }  // "tcp local->remote"

 private:
  const int fd_;
  std::string description_;
  mutable std::mutex mu_;
  bool closed_ = false;
  std::atomic<bool> write_cut_{false};
};

enum class ReadErr {
  kNone,
  kEof,            // the stream ended (or failed) before the first byte of a frame
  kUnexpectedEof,  // the stream ended inside a frame, or failed inside its length
  kTimeout,        // the read deadline passed
  kInterrupted,    // Interrupt() was called (the session was cancelled)
  kClosed,         // Close() was called on this side
  kIo,             // any other socket error
  kBadLength,      // a frame length below 0 or above the limit
  kDecode,         // a frame body that is not a valid message
};

struct ReadError {
  ReadErr kind = ReadErr::kNone;
  std::string text;

  explicit operator bool() const { return kind != ReadErr::kNone; }
};

// One buffered reader for the whole life of a connection, so a frame that
// arrives in pieces is completed and no byte of the next frame is lost.
class BufferedReader {
 public:
  static constexpr size_t kDefaultSize = 4096;

  explicit BufferedReader(std::shared_ptr<Conn> conn, size_t size = kDefaultSize);
  ~BufferedReader();
  BufferedReader(const BufferedReader&) = delete;
  BufferedReader& operator=(const BufferedReader&) = delete;

  // Later reads fail with kTimeout once the deadline has passed; nullopt
  // removes the deadline.
  void SetDeadline(std::optional<std::chrono::steady_clock::time_point> deadline);
  // Wakes a read that waits, now or later, with kInterrupted. Thread-safe.
  void Interrupt();

  // Waits until at least n bytes are buffered, the deadline passes, or the
  // connection fails. The buffer grows as needed.
  ReadError Fill(size_t n);
  size_t Buffered() const { return end_ - start_; }
  // Whether a read would start at once: bytes buffered, or the socket has
  // bytes (or its end) waiting.
  bool Ready() const;
  std::string_view Peek(size_t n) const;  // n <= Buffered()
  void Discard(size_t n);                 // n <= Buffered()

 private:
  std::shared_ptr<Conn> conn_;
  std::vector<char> buf_;
  size_t start_ = 0;
  size_t end_ = 0;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  int wake_fd_ = -1;
};

}  // namespace teleop::mainarm
