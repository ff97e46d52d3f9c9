#pragma once

// A stand-in for the local main-arm driver: a state stream and a call socket on
// two ephemeral loopback ports, one connection per port per session (after a
// connection ends the next one is accepted). Replies are scriptable per request
// type; states go out at a set rate. Every member is thread-safe.

#include <google/protobuf/message_lite.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cloud/robot_ping.pb.h"

namespace teleop::testing {

// What the driver answers to one request.
struct FakeReply {
  enum class Kind { kDefault, kMessage, kNone, kRaw };

  Kind kind = Kind::kDefault;
  robot_ping::MainArmRespMsg msg;  // kMessage
  std::string raw;                 // kRaw: these bytes as they are, no framing added
  std::chrono::milliseconds delay{0};
  size_t piece = 0;                  // > 0: the bytes go out in pieces of this size ...
  std::chrono::milliseconds gap{0};  // ... with this pause between pieces

  // GetMainArmId: id "arm-1"; ForceFeedback: nothing; others: success true.
  static FakeReply Default() { return {}; }
  static FakeReply Message(robot_ping::MainArmRespMsg m);
  static FakeReply None();
  static FakeReply Raw(std::string bytes);
  FakeReply& After(std::chrono::milliseconds d) {
    delay = d;
    return *this;
  }
  FakeReply& InPieces(size_t size, std::chrono::milliseconds pause) {
    piece = size;
    gap = pause;
    return *this;
  }
};

struct ReceivedRequest {
  std::string raw;  // the whole frame, length prefix included
  bool decoded = false;
  robot_ping::MainArmRequestMsg msg;
};

class FakeDriver {
 public:
  FakeDriver();
  ~FakeDriver();
  FakeDriver(const FakeDriver&) = delete;
  FakeDriver& operator=(const FakeDriver&) = delete;

  std::string StreamAddress() const;  // "127.0.0.1:port"
  std::string CallAddress() const;

  // Replies: a pushed one-shot reply goes first, then the type's set reply,
  // then the default.
  void SetReply(robot_ping::MainArmClientRequestType type, FakeReply reply);
  void PushReply(robot_ping::MainArmClientRequestType type, FakeReply reply);
  static robot_ping::MainArmRespMsg DefaultReply(robot_ping::MainArmClientRequestType type);

  // States: sent every interval (default 20 ms) while connected and not
  // paused. The default state has gripSignal true and six zero angles.
  void SetStates(const robot_ping::MainArmStates& states);
  void SetStateInterval(std::chrono::milliseconds interval);
  void PauseStates(bool paused);
  uint64_t StatesSent() const;

  // Raw bytes on a connection; false when it is not connected or the write fails.
  bool SendStateBytes(std::string_view bytes);
  bool SendCallBytes(std::string_view bytes);

  // Every request frame received on the call socket, in order.
  std::vector<ReceivedRequest> Requests() const;
  // Waits until at least n requests have arrived; returns all received so far.
  std::vector<ReceivedRequest> WaitForRequests(size_t n, std::chrono::milliseconds timeout) const;
  void ClearRequests();

  // Waits until both ports have a connection.
  bool WaitConnected(std::chrono::milliseconds timeout) const;
  // Waits until neither port has a connection (the service closed them).
  bool WaitDisconnected(std::chrono::milliseconds timeout) const;
  // Ends the current connection of one port.
  void CloseStream();
  void CloseCall();

  // Frame helpers for raw bytes.
  static std::string Frame(const google::protobuf::MessageLite& msg);
  static std::string LengthPrefix(int32_t n);

 private:
  void StreamLoop();
  void CallLoop();
  int Accept(int listen_fd);
  void Reply(int fd, robot_ping::MainArmClientRequestType type);
  bool WriteAll(int fd, std::string_view bytes);
  bool SleepFor(std::chrono::milliseconds d);  // false when stopping

  int stream_listen_ = -1;
  int call_listen_ = -1;
  uint16_t stream_port_ = 0;
  uint16_t call_port_ = 0;
  int wake_fd_ = -1;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool stop_ = false;
  int stream_fd_ = -1;
  int call_fd_ = -1;
  std::mutex stream_write_mu_;
  std::mutex call_write_mu_;
  robot_ping::MainArmStates states_;
  std::chrono::milliseconds interval_{20};
  bool paused_ = false;
  uint64_t states_sent_ = 0;
  std::map<int, FakeReply> set_replies_;
  std::map<int, std::deque<FakeReply>> pushed_replies_;
  std::vector<ReceivedRequest> requests_;

  std::thread stream_thread_;
  std::thread call_thread_;
};

}  // namespace teleop::testing
