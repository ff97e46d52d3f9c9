/*
 * Makes each session's queues, with page and arm-stream queues of capacity 1000 and an unbuffered
 * main-arm request queue, and gives the shared main-arm task state its starting record.
 */
#include "session/state.h"

namespace teleop::session {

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
