#pragma once

// The queues between the link and the tasks that talk to the driver: one
// request queue, and one reply queue per request type that gets a reply.

#include <map>
#include <memory>

#include "cloud/robot_ping.pb.h"
#include "util/chan.h"

namespace teleop::mainarm {

using MainArmReqChan = util::Chan<robot_ping::MainArmRequestMsg>;
using MainArmRespChan = util::Chan<robot_ping::MainArmRespMsg>;
// One reply queue per request type that gets a reply (1, 2, 3, 4, 6, 7).
using MainArmRespChans = std::map<robot_ping::MainArmClientRequestType, std::shared_ptr<MainArmRespChan>>;

// Unbuffered reply queues for the types 1, 2, 3, 4, 6 and 7.
MainArmRespChans MakeMainArmRespChans();
// The reply queue of a type; null for UNKNOWN, ForceFeedback, SetZero and
// numbers outside the enumeration.
std::shared_ptr<MainArmRespChan> RespChanOf(const MainArmRespChans& chans,
                                            robot_ping::MainArmClientRequestType type);
void CloseMainArmRespChans(const MainArmRespChans& chans);

}  // namespace teleop::mainarm
