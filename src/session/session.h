#pragma once

// One tele-control session and what every session takes from the process.
// The engine is handed in (shared state, configuration, cloud clients), so a
// test builds sessions without any process-wide singleton.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "cloud/arm_control.pb.h"
#include "cloud/grpc_client.h"
#include "cloud/session_manage.pb.h"
#include "cloud/stream.h"
#include "conf/config.h"
#include "http/context.h"
#include "mainarm/conn.h"
#include "mainarm/link.h"
#include "session/drop_count.h"
#include "session/messages.h"
#include "session/state.h"
#include "session/tasks.h"
#include "util/context.h"
#include "util/rtt_window.h"
#include "utils/uuid.pb.h"

namespace teleop::session {

using ArmStream = cloud::BidiStream<arm_control::ArmTele, arm_control::ArmTele>;
using SessionStateStream =
    cloud::BidiStream<session_manage::UpdateSessionStateReq, session_manage::UpdateSessionStateResp>;

// Error codes of the session's own road.
inline constexpr ErrorCode kErrDelay = 101300015;
inline constexpr ErrorCode kErrHeartNotRecv = 101300017;
inline constexpr ErrorCode kErrTokenCheck = 101300018;
inline constexpr ErrorCode kErrConnectDriver = 101300024;
inline constexpr ErrorCode kErrOpenSession = 101300025;
inline constexpr ErrorCode kErrCloseSession = 101300026;
inline constexpr ErrorCode kErrUpdateSession = 101300027;
inline constexpr ErrorCode kErrSessionClose = 101300032;
inline constexpr ErrorCode kErrOpenTele = 101300034;
inline constexpr ErrorCode kErrInitMainArm = 101300037;
inline constexpr ErrorCode kErrMainArmId = 101300038;

// Fixed waits of the session.
inline constexpr std::chrono::seconds kEndPause{1};  // before the latest states are reset
// Every unary cloud call (OpenSession, CloseSession) and the wait for a
// cloud connection at set-up.
inline constexpr std::chrono::seconds kCloudCallDeadline{10};
// A stream send the cloud does not take within this ends the stream as dead.
inline constexpr std::chrono::seconds kStreamSendBound{5};
// A page that takes no message for this long is dropped: it shows the
// operator a stale arm, and its full queue holds up the state feed.
inline constexpr std::chrono::seconds kPageWriteTimeout{10};
inline constexpr std::chrono::seconds kStopForceFeedbackWait{2};

// Where a page's end is met, in the order of each thread's own way.
enum class PageEndPoint {
  kReadFailed,     // the read loop's read of the page failed; the loop ends
  kWatcherSaw,     // the page's watcher saw the connection end, before it acts
  kWatcherActed,   // the watcher has recorded the end (and cancelled, if it does)
  kCleanUpBegins,  // the clean-up owns the page's end from here
};

// What every session takes from the process; made once by main.
struct Engine {
  SharedState& state;
  conf::RunConfig config;
  cloud::Clients cloud;
  // Fired when the service stops: the running session ends and cleans up.
  std::shared_ptr<util::Context> stopping = std::make_shared<util::Context>();
  std::chrono::milliseconds pageWriteTimeout = kPageWriteTimeout;  // shorter in tests
  // How long each unary cloud call may take; tests shorten it.
  std::chrono::milliseconds cloudCallDeadline = kCloudCallDeadline;
  std::chrono::milliseconds streamSendBound = kStreamSendBound;  // shorter in tests
  // How long the stop's force-feedback-off may take: the wait for the call
  // loop's end and the write together.
  std::chrono::milliseconds stopForceFeedbackWait = kStopForceFeedbackWait;
  // How long each main-arm driver call may wait for its hand-over, and then
  // for its reply; tests shorten it.
  std::chrono::milliseconds driverCallDeadline = mainarm::kDriverCallDeadline;
  std::chrono::milliseconds endPause = kEndPause;  // shorter in tests
  // Called at each point where the read loop, the page's watcher and the
  // clean-up meet a page's end; tests pause there to force the order in
  // which the threads see it. Empty in the service.
  std::function<void(PageEndPoint)> pageEndPause{};
};

// One session: made by the route handler, shared by the session's tasks by
// reference, alive until every task has been joined.
struct Session {
  explicit Session(Engine& e)
      : engine(e),
        state(e.state),
        server(e.config.Server),
        ctx(std::make_shared<util::Context>()),
        armDone(util::Context::WithParent(ctx)),
        chans(SessionChans::Make()),
        tasks(ctx) {}

  Engine& engine;
  SharedState& state;
  const conf::ServerConfig& server;

  // The session's cancellation; every task ends when it fires.
  std::shared_ptr<util::Context> ctx;
  // The arm stream's own context: done when the stream has ended or the
  // session's cancellation has fired. "The arm stream has ended" means this.
  std::shared_ptr<util::Context> armDone;

  SessionChans chans;
  std::shared_ptr<http::WebSocket> wsConn;
  std::shared_ptr<mainarm::Conn> streamConn;  // the driver's state stream
  std::shared_ptr<mainarm::Conn> callConn;    // the driver's call socket
  std::shared_ptr<ArmStream> armTeleStream;
  std::shared_ptr<SessionStateStream> sessionStateStream;
  bool cloudSessionOpen = false;
  std::atomic<bool> linkStarted{false};         // the driver is connected; its loops start
  std::atomic<bool> mainArmInitRunning{false};  // one MainArmInit at a time
  // Fired when the call loop has returned: the call socket is then free.
  std::shared_ptr<util::Context> callLoopEnded = std::make_shared<util::Context>();

  // The page's end belongs to whoever sees it. The read loop sees it while
  // it reads the page and ends the session as a page's close always did (the
  // cloud streams half-closed), also once its read has failed; so does the
  // clean-up once it runs. Only while a command or the set-up waits does the
  // page's watcher cancel the session.
  std::mutex pageMu;
  bool watcherCancels = true;  // under pageMu
  std::string pageGone;        // under pageMu: why the page's connection ended; empty while it lasts

  std::string robotIdText;
  std::string userId;
  utils::UUID robotId;
  util::RttWindow rtt;   // the acknowledgement dispatcher's alone
  DropCount pageDrops;   // superseded messages the slow page never got
  DropCount stateDrops;  // state reports the state feed fell too far behind to take

  Tasks tasks;

  // Pushes a page message; gives up when the session has been cancelled.
  // Messages leave in the order they were pushed. A page that reads too
  // slowly holds up no task: when its queue is full, the oldest message that
  // a newer one supersedes gives its place up (counted, and logged at most
  // once a second): a state report to a newer one with the same key, an
  // error to its repeat (same code and text). Answers never give way, and
  // nothing else is dropped; a message waits only when the queue holds
  // nothing that can give way, or when others wait before it; a state report
  // without an abnormal message is dropped itself then. A message that waits
  // drops nothing: an older copy gives way only to one that goes in with it
  // or is in the queue already.
  void Push(Rsp rsp);
  // Writes a page message on the websocket at once (set-up and initialisers).
  void WriteDirect(const Rsp& rsp);
  // Why the arm stream ended, for the page and the log.
  std::string ArmEndReason() const;
};

}  // namespace teleop::session
