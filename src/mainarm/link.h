#pragma once

// The service's side of the main-arm driver's two connections: the call loop
// that carries requests and routes replies, the state loop that keeps the
// latest main-arm state, and the request operations of the other tasks.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cloud/robot_ping.pb.h"
#include "mainarm/conn.h"
#include "mainarm/link_sink.h"
#include "mainarm/queues.h"
#include "util/context.h"

namespace teleop::mainarm {

inline constexpr ErrorCode kErrMainArmSocket = 101300013;
inline constexpr ErrorCode kErrSetGrip = 101300014;

inline constexpr std::chrono::milliseconds kConnectTimeout{5000};
inline constexpr std::chrono::milliseconds kStateReadDeadline{100};
inline constexpr std::chrono::milliseconds kStatePassPause{10};
inline constexpr std::chrono::milliseconds kStateErrorPause{30};
// How long a driver call may wait for its hand-over to the call loop, and
// then for its reply (the loop writes the request the moment it takes it):
// moving the arm to a pose or initialising it takes the driver seconds. A
// request the driver leaves unanswered this long loses the link.
inline constexpr std::chrono::milliseconds kDriverCallDeadline{10000};
// How long past a call's deadline the loop still waits before it reports the
// link lost: the requester, whose own wait ends at the deadline, reports its
// failure first, and the loss's cancellation does not swallow that report.
inline constexpr std::chrono::milliseconds kReplyGrace{250};

// Connects to the driver's "host:port" within 5 s.
std::shared_ptr<Conn> DialMainArmDriver(const std::string& address, std::string* error);

// The call loop: one request at a time from mainArmReqChan to the driver,
// written the moment the loop takes it, within `deadline`. It reads the reply
// and hands it to the requester in flight (on the request type's queue) while
// that requester still waits, `deadline` from the take. A reply of another
// type is logged and handed over all the same, so the requester fails by its
// own test. A request that gets no reply its requester takes (none came in
// time, or it came after the requester gave up) loses the link, as the end of
// the call socket does; the loss is reported kReplyGrace after the deadline.
// Ends on the cancellation or a lost link; then closes every reply queue and
// fires the cancellation.
void connectMainArmDriverForCall(std::shared_ptr<util::Context> ctx, std::shared_ptr<Conn> conn,
                                 std::shared_ptr<MainArmReqChan> mainArmReqChan,
                                 MainArmRespChans mainArmRespChans, std::shared_ptr<LinkSink> sink,
                                 std::chrono::milliseconds deadline);

// The state loop: reads the driver's states (100 ms deadline each), stores the
// latest one and turns counted grip changes into enable-power requests, each
// bounded by `deadline`. Ends on the cancellation, a silent or closed stream,
// or ErrTimes read errors; then fires the cancellation.
void connectMainArmDriverForStream(int64_t errTimes, std::shared_ptr<util::Context> ctx,
                                   std::shared_ptr<Conn> conn, std::shared_ptr<MainArmReqChan> mainArmReqChan,
                                   std::shared_ptr<MainArmRespChan> enablePowerRespChan,
                                   std::shared_ptr<LinkSink> sink, std::chrono::milliseconds deadline);

// Hands a request to the call loop within `deadline` and, unless it is a
// ForceFeedback, waits for the reply on `respChan`, again within `deadline`
// from the hand-over. No reply when a time is up, the cancellation fires or
// the reply queue is closed.
std::optional<robot_ping::MainArmRespMsg> RequestMainArm(const util::Context& ctx,
                                                         MainArmReqChan& mainArmReqChan,
                                                         MainArmRespChan* respChan,
                                                         robot_ping::MainArmRequestMsg req,
                                                         std::chrono::milliseconds deadline);

// Whether a reply to a request of `type` reports success: the reply is of that
// type, its body is `success` true, and for the types that need it its
// `error` is empty.
bool Succeeded(const std::optional<robot_ping::MainArmRespMsg>& reply,
               robot_ping::MainArmClientRequestType type, bool need_empty_error);

// The main arm's id, empty when there is none.
std::string getMainArmId(const util::Context& ctx, MainArmReqChan& mainArmReqChan,
                         MainArmRespChan& idRespChan, std::chrono::milliseconds deadline);

// Switches the force feedback on or off; true only when the driver reports success.
bool openMainArmForceFeedBack(const util::Context& ctx, bool open, MainArmReqChan& mainArmReqChan,
                              MainArmRespChan& respChan, std::chrono::milliseconds deadline);

// Writes an OpenForceFeedback request straight onto the call socket within
// `bound`, awaiting no reply: for the end of a session, once its call loop
// has ended, whatever request it left unanswered. Nothing is written after a
// write that stopped in the middle of a frame, since the driver would take
// this one as that frame's rest. True when the whole frame went out.
bool WriteForceFeedbackSwitch(Conn& callConn, bool open, std::chrono::milliseconds bound);

// Whether a new state's grip change is passed on to the driver: the grip
// differs from the stored state's, the enable power does not, and the session
// passes grip changes on now.
bool GripChangeCounts(const robot_ping::MainArmStates& state, const robot_ping::MainArmStates& stored,
                      bool passedOn);

}  // namespace teleop::mainarm
