/*
 * Reads acknowledgements from the arm stream's ack channel until the session's arm-done signal
 * ends the receive. Switch-state acks and those of other types are handed to their waiters through
 * the ack table. Heartbeats update the round-trip statistics. Any message whose ack reports
 * failure is also pushed to the page as an error.
 */
#include <google/protobuf/util/time_util.h>

#include <chrono>

#include "log/log.h"
#include "registry/enum_text.h"
#include "session/ack_table.h"
#include "session/arm_send.h"
#include "session/session_tasks.h"

namespace teleop::session {
namespace {

using google::protobuf::util::TimeUtil;

int64_t MillisSince(const google::protobuf::Timestamp& ts, const google::protobuf::Timestamp& now) {
  // The result is positive when ts is earlier than now, and negative when ts lies after now.
  return TimeUtil::DurationToMilliseconds(now - ts);
}

// A heartbeat answer: its header is the heartbeat's own, its ack carries the
// cloud's time.
void MeasureHeartbeat(Session& s, const arm_control::ArmTele& msg) {
  google::protobuf::Timestamp now;
  SetNow(&now);
  s.state.lastHeartRecvTime.Set(std::chrono::system_clock::now());
  const int64_t rtt = MillisSince(msg.req_header().timestamp(), now);
  s.rtt.AddRtt(rtt);
  const int64_t average = s.rtt.GetAverRtt();
  const int64_t sinceCloud = MillisSince(msg.ack().timestamp(), now);
  // For example, an rtt of 40 with an average of 40 and a sinceCloud of 120 gives a timeDiff of
  // 100 and a delay of 20, which is half the average.
  const int64_t timeDiff = sinceCloud - average / 2;
  log::Debugf("rtt is %d, timeDiff between client to server is %d", rtt, timeDiff);
  const int64_t delay = sinceCloud - timeDiff;
  if (delay > s.server.AllowDelay) log::Warnf("ErrorCode: %d, delay is %d", kErrDelay, delay);
  log::Debugf("average rtt from client to server is %d", average);
}

}  // namespace

void AckDispatcher(Session& s) {
  for (;;) {
    auto got = s.chans.teleAckChan->Recv(*s.armDone);
    if (!got) break;
    const arm_control::ArmTele& msg = *got;
    switch (msg.control_type()) {
      case arm_control::switch_state:
        // The hand-over never waits, so the delivery needs no task of its own.
        sendAckToChan(s.state, &msg.ack());
        log::Infof("switch ack is %v", msg.ack());
        break;
      case arm_control::pose_data:
        break;
      case arm_control::heart_beat:
        MeasureHeartbeat(s, msg);
        break;
      default:
        sendAckToChan(s.state, &msg.ack());
    }
    // Every control type reaches this check, pose data and heartbeats included.
    if (msg.ack().result()) continue;
    log::Errorf("control %s error msg is %s", EnumText(msg.control_type()), msg.ack().errormsg());
    s.Push(rspError(s.state, msg.ack().errormsg()));
  }
  log::Infof("stream client context done, rspMsg close");
}

}  // namespace teleop::session
