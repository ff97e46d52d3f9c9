#pragma once

// What the link gives the session and takes from it, so the link knows
// nothing of the session's state or of the page.

#include <cstdint>
#include <memory>
#include <string_view>

#include "cloud/robot_ping.pb.h"

namespace teleop::mainarm {

// The service's error codes, written in decimal on the page and in the log.
using ErrorCode = uint32_t;

class LinkSink {
 public:
  virtual ~LinkSink() = default;

  // The latest main-arm state; never null.
  virtual std::shared_ptr<const robot_ping::MainArmStates> MainArmState() const = 0;
  // Replaces the latest main-arm state in one step; the pose of the new state
  // has not been sent yet.
  virtual void StoreMainArmState(robot_ping::MainArmStates state) = 0;
  virtual void SetGripSignal(bool grip) = 0;
  // Whether a change of the grip is passed on to the driver now.
  virtual bool GripChangePassedOn() const = 0;
  // An error reply for the page; gives up when the session ends.
  virtual void ReportError(ErrorCode code, std::string_view text) = 0;
};

}  // namespace teleop::mainarm
