#pragma once

// An in-process stand-in for the cloud: the session service and the
// arm-control stream on a loopback port, scriptable, recording everything it
// receives. One instance serves any number of calls; scripts and records can be
// changed or cleared between them.

#include <grpcpp/support/status.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cloud/arm_control.pb.h"
#include "cloud/session_manage.pb.h"

namespace teleop::fake_cloud {

using std::chrono::milliseconds;

// Method paths, as the call records name them.
inline constexpr const char* kOpenSession = "/session_manage.SessionManageService/OpenSession";
inline constexpr const char* kCloseSession = "/session_manage.SessionManageService/CloseSession";
inline constexpr const char* kUpdateSessionState = "/session_manage.SessionManageService/UpdateSessionState";
inline constexpr const char* kArmTeleStream = "/arm_control.ArmControlStreamServer/ArmTeleStream";

struct Options {
  // TLS with server.pem/server.key from $TEST_CERT_DIR (fixture test_certs),
  // else plaintext.
  bool tls = true;
  // Bytes a stream may send the fake unread (its flow-control window, with
  // the window's growth off); 0 leaves the library's default. A small one
  // makes a fake that stops reading stall the sender soon.
  int stream_window = 0;
};

// How the cloud answers a counted request on the arm stream.
struct AckScript {
  enum class Mode { kAuto, kNone };
  Mode mode = Mode::kAuto;  // kNone: never answered
  bool result = true;
  std::string error_msg;  // ack.errorMsg
  milliseconds delay{0};  // answer this long after the request arrived
};

struct CallRecord {
  std::string method;                                // full method path
  std::multimap<std::string, std::string> metadata;  // client metadata as received
};

// Counts of arm or keep-alive streams over the server's life (until ClearRecords).
struct StreamCounts {
  int opened = 0;
  int half_closed = 0;  // the client sent its end of the stream
  int cancelled = 0;    // the client cancelled the call before its end of the stream was seen
  int finished = 0;     // the call is over, by either side
  int open() const { return opened - finished; }
};

class FakeCloud {
 public:
  explicit FakeCloud(Options options = {});
  ~FakeCloud();
  FakeCloud(const FakeCloud&) = delete;
  FakeCloud& operator=(const FakeCloud&) = delete;

  int port() const;
  bool tls() const;
  // "127.0.0.1:<port>"; the test certificate names 127.0.0.1.
  std::string target() const;
  // Points conf::Get()'s TunnelOutter and SessionServer at this server
  // (IsSecure = tls()) and, with TLS, the clients' CA bundle at the test CA.
  void ConfigureClients() const;

  // ---- session service scripts
  // OpenSession answers this instead of a fresh random sessionId and token
  // until ClearOpenSessionReply.
  void SetOpenSessionReply(const session_manage::OpenSessionResp& reply);
  void ClearOpenSessionReply();
  // A non-OK status refuses every OpenSession with it; OK answers again.
  void SetOpenSessionError(const grpc::Status& status);
  // OpenSession is never answered (the call ends only when the client gives up).
  void SetOpenSessionSilent(bool silent);
  void SetCloseSessionError(const grpc::Status& status);
  // CloseSession is never answered (the call ends only when the client gives up).
  void SetCloseSessionSilent(bool silent);
  // CloseSession, and the end of a stream the client has half-closed, wait
  // until no stream is still reading, at most `wait` (0: off). A read that
  // ends on a cancelled call cannot tell the half-close that came first, and
  // the fake's read callbacks can lag (ThreadSanitizer) behind a client that
  // cancels its streams once CloseSession or one stream's end has come: so
  // the fake answers those only after every half-close has been seen.
  void SetCloseSessionAwaitsStreams(milliseconds wait);
  // Whether a stream the client half-closes is then ended with OK (true at
  // first); false keeps it open until the client cancels it.
  void SetEndOnHalfClose(bool end);
  // Each keep-alive is answered with `active` (true at first).
  void SetKeepAliveActive(bool active);
  // A non-OK status (or OK) ends each keep-alive stream with it at its next
  // keep-alive instead of answering; ClearKeepAliveEnd goes back to answering.
  void SetKeepAliveEnd(const grpc::Status& status);
  void ClearKeepAliveEnd();
  // Ends every open keep-alive stream now.
  void EndKeepAliveStreams(const grpc::Status& status);
  // The last OpenSession answer (empty before the first); its token goes into
  // pushed state reports.
  session_manage::OpenSessionResp LastSession() const;

  // ---- arm stream scripts
  // Per control type; types without one use the default (auto, result true).
  void SetAck(arm_control::ControlType type, const AckScript& script);
  void SetDefaultAck(const AckScript& script);
  // Sends a state report on the newest open arm stream: no ack, req_header
  // {count = the next state number (1, 2, ...), timestamp = now, token = the
  // last session's token}, req_massage.state_data = state. Returns the count
  // used, 0 when no arm stream is open.
  int64_t PushState(const arm_control::StateData& state);
  void SetNextStateCount(int64_t count);
  // Sends any message on the newest open arm stream; false when none is open.
  bool Push(const arm_control::ArmTele& msg);
  // While paused, every arm stream stops reading after the message in hand
  // (and a paused stream never reads again), as a cloud that has stopped
  // taking the service's messages.
  void SetArmReadsPaused(bool paused);
  // Ends every open arm stream with the status (queued messages go first).
  void EndArmStreams(const grpc::Status& status);
  // Called with every message read from an arm stream and the time it was
  // read, on the server's thread and before it is recorded; for timing. Empty
  // removes it.
  using ArmObserver = std::function<void(const arm_control::ArmTele&, std::chrono::steady_clock::time_point)>;
  void SetArmObserver(ArmObserver observer);

  // ---- records (thread-safe copies)
  std::vector<arm_control::ArmTele> ArmMessages() const;
  std::vector<arm_control::ArmTele> ArmMessages(arm_control::ControlType type) const;
  // Messages received with an ack set (the service's answers to state reports).
  std::vector<arm_control::ArmTele> ArmAcks() const;
  std::vector<session_manage::OpenSessionReq> OpenSessionRequests() const;
  std::vector<session_manage::CloseSessionReq> CloseSessionRequests() const;
  std::vector<session_manage::UpdateSessionStateReq> KeepAlives() const;
  std::vector<CallRecord> Calls() const;
  std::vector<CallRecord> Calls(const std::string& method) const;
  StreamCounts ArmStreams() const;
  StreamCounts KeepAliveStreams() const;
  void ClearRecords();

  // ---- waiting; each returns false when the time-out passes first
  // Waits until pred() holds; pred is checked after every recorded event.
  bool WaitUntil(const std::function<bool()>& pred, milliseconds timeout) const;
  // Requests of the type, not counting the service's acks of state reports.
  bool WaitForArmMessages(arm_control::ControlType type, size_t n, milliseconds timeout) const;
  bool WaitForArmAcks(size_t n, milliseconds timeout) const;
  bool WaitForOpenSessions(size_t n, milliseconds timeout) const;
  bool WaitForCloseSessions(size_t n, milliseconds timeout) const;
  bool WaitForKeepAlives(size_t n, milliseconds timeout) const;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace teleop::fake_cloud
