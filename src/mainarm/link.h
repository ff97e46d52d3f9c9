#pragma once

// The service's side of the main-arm driver's two connections: the call loop
// that carries requests and routes replies, the state loop that keeps the
// latest main-arm state, and the request operations of the other tasks.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cloud/arm_control.pb.h"
#include "cloud/robot_ping.pb.h"
#include "mainarm/conn.h"
#include "session/messages.h"
#include "session/state.h"
#include "util/context.h"

namespace teleop::mainarm {

inline constexpr session::ErrorCode kErrMainArmSocket = 101300013;
inline constexpr session::ErrorCode kErrSetGrip = 101300014;

inline constexpr std::chrono::milliseconds kConnectTimeout{5000};
inline constexpr std::chrono::milliseconds kStateReadDeadline{100};
inline constexpr std::chrono::milliseconds kStatePassPause{10};
inline constexpr std::chrono::milliseconds kStateErrorPause{30};

// Connects to the driver's "host:port" within 5 s.
std::shared_ptr<Conn> DialMainArmDriver(const std::string& address, std::string* error);

// The call loop: one request at a time from mainArmReqChan to the driver, its
// reply to the queue of its type; a reply of another type than the one in
// flight has no requester and is dropped. Ends on the cancellation or when
// the call socket ends; then closes every reply queue and fires the
// cancellation.
void connectMainArmDriverForCall(session::SharedState& state, std::shared_ptr<util::Context> ctx,
                                 std::shared_ptr<Conn> conn,
                                 std::shared_ptr<session::MainArmReqChan> mainArmReqChan,
                                 session::MainArmRespChans mainArmRespChans,
                                 std::shared_ptr<session::RspChan> wsRspChan);

// The state loop: reads the driver's states (100 ms deadline each), stores the
// latest one and turns counted grip changes into enable-power requests. Ends on
// the cancellation, a silent or closed stream, or ErrTimes read errors; then
// fires the cancellation.
void connectMainArmDriverForStream(session::SharedState& state, int64_t errTimes,
                                   std::shared_ptr<util::Context> ctx, std::shared_ptr<Conn> conn,
                                   std::shared_ptr<session::MainArmReqChan> mainArmReqChan,
                                   std::shared_ptr<session::MainArmRespChan> enablePowerRespChan,
                                   std::shared_ptr<session::RspChan> wsRspChan);

// Hands a request to the call loop and, unless it is a ForceFeedback, waits
// for the reply on `respChan`. No reply when the cancellation fires or the
// reply queue is closed.
std::optional<robot_ping::MainArmRespMsg> RequestMainArm(const util::Context& ctx,
                                                         session::MainArmReqChan& mainArmReqChan,
                                                         session::MainArmRespChan* respChan,
                                                         robot_ping::MainArmRequestMsg req);

// Whether a reply reports success: body `success` true, and for the types
// that need it an empty `error`.
bool Succeeded(const std::optional<robot_ping::MainArmRespMsg>& reply, bool need_empty_error);

// The main arm's id, empty when there is none.
std::string getMainArmId(const util::Context& ctx, session::MainArmReqChan& mainArmReqChan,
                         session::MainArmRespChan& idRespChan);

// Switches the force feedback on or off; true only when the driver reports success.
bool openMainArmForceFeedBack(const util::Context& ctx, bool open, session::MainArmReqChan& mainArmReqChan,
                              session::MainArmRespChan& respChan);

// Whether a new state's grip change is passed on to the driver: the grip
// differs from the stored state's, the enable power does not, and the arm is
// under manual control, being adjusted, or the slave arm is locked.
bool GripChangeCounts(const robot_ping::MainArmStates& state, const robot_ping::MainArmStates& stored,
                      arm_control::ControlState serverState, const arm_control::StateData* stateDataInfo);

}  // namespace teleop::mainarm
