/*
 * Builds the per-type reply queues once, lets tasks look one up by request type with RespChanOf,
 * and closes every queue of the map together.
 */
#include "mainarm/queues.h"

namespace teleop::mainarm {

MainArmRespChans MakeMainArmRespChans() {
  MainArmRespChans chans;
  for (auto type : {robot_ping::GetMainArmId, robot_ping::PostJointAngle, robot_ping::PostEnablePower,
                    robot_ping::MainArmInit, robot_ping::OpenForceFeedback, robot_ping::SyncTime}) {
    chans.emplace(type, std::make_shared<MainArmRespChan>(0));
  }
  return chans;
}

std::shared_ptr<MainArmRespChan> RespChanOf(const MainArmRespChans& chans,
                                            robot_ping::MainArmClientRequestType type) {
  const auto it = chans.find(type);
  // A type without a queue gives null, so callers test the pointer before sending.
  return it == chans.end() ? nullptr : it->second;
}

void CloseMainArmRespChans(const MainArmRespChans& chans) {
  for (const auto& [type, chan] : chans) chan->Close();
}

}  // namespace teleop::mainarm
