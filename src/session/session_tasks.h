#pragma once

// The tasks a session starts once its cloud streams are open. Each ends when
// the arm stream has ended (Session::armDone); the two receivers end the
// session themselves when their stream fails.

#include "session/session.h"

namespace teleop::session {

// Reads the arm stream, checks the session token of every message and sorts
// acknowledgements from state reports.
void ArmStreamReceiver(Session& s);
// Hands acknowledgements to their waiters, measures heartbeat round trips and
// reports refused requests to the page.
void AckDispatcher(Session& s);
// A heartbeat on the arm stream every HeartBeatSecInterval seconds.
void HeartbeatSender(Session& s);
// The session's keep-alive every SessionHeartbeatInterval seconds.
void KeepAliveSender(Session& s);
// Ends the session when the cloud no longer calls it active.
void SessionStreamReceiver(Session& s);
// The slave arm's wrench to the main arm every FeedBackSendInterval ms.
void ForceFeedbackSender(Session& s);
// State reports to the page.
void StateFeed(Session& s);
// Whether the state feed answers the report on the arm stream.
bool FeedAnswers(const arm_control::ArmTele& report);

}  // namespace teleop::session
