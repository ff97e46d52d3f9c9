#include "session/state.h"

namespace teleop::session {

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
  return it == chans.end() ? nullptr : it->second;
}

void CloseMainArmRespChans(const MainArmRespChans& chans) {
  for (const auto& [type, chan] : chans) chan->Close();
}

SessionChans SessionChans::Make() {
  SessionChans c;
  c.wsRspChan = std::make_shared<RspChan>(kQueueCapacity);
  c.teleStateChan = std::make_shared<ArmTeleChan>(kQueueCapacity);
  c.teleAckChan = std::make_shared<ArmTeleChan>(kQueueCapacity);
  c.mainArmReqChan = std::make_shared<MainArmReqChan>(0);
  c.mainArmRespChans = MakeMainArmRespChans();
  return c;
}

robot_ping::MainArmStates InitialMainArmTaskState() {
  robot_ping::MainArmStates s;
  s.set_gripsignal(true);
  return s;
}

SharedState::SharedState() { mainArmTaskState.Store(InitialMainArmTaskState()); }

}  // namespace teleop::session
