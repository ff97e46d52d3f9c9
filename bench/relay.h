#pragma once

// One session of the real service driven through its three relay paths:
// (a) a cloud state report to the page message it becomes, (b) a page command
// to the arm-stream request it becomes, (c) a main-arm state frame to the
// pose_data it becomes in manual_control. The driver's states go out at
// 100 Hz all the time (the service ends a session whose driver is silent for
// 100 ms); the other paths run in the phases the bench chooses.

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "fake_cloud/fake_cloud.h"
#include "fake_driver/fake_driver.h"
#include "http/tls_client.h"
#include "stats.h"

namespace teleop::bench {

// Which part of the run a sample belongs to, by the time its input was sent.
enum Phase { kSetup, kCpu, kPaced, kBurst, kPhases };

struct PathSamples {
  std::array<Samples, kPhases> a, b, c_gross, c_net, c_pacing;
};

class Relay {
 public:
  Relay(fake_cloud::FakeCloud& cloud, testing::FakeDriver& driver);
  ~Relay();

  // Opens the page's websocket and brings the session to manual_control with
  // the control-state loop running; returns the error text, empty on success.
  std::string Open(int port);
  // Cloud reports at 100 Hz, and with `commands` page commands at 100 Hz,
  // until StopPaced; the page reads everything meanwhile.
  void StartPaced(Phase phase, bool commands);
  void StopPaced();
  // (a) back to back: the next report goes when the page has the last one.
  std::string ReportsBackToBack(size_t n);
  // (b) one command 1 ms after the request of the last one reached the cloud.
  std::string CommandsWithGap(size_t n);
  // Ends the session with the page's "end".
  void End();

  const PathSamples& samples() const { return samples_; }
  size_t Count(char path, Phase phase) const;
  // Page messages that were not state messages (error replies), and the first.
  int unexpected() const { return unexpected_.load(); }
  std::string first_unexpected() const;
  int mismatched() const { return mismatched_.load(); }

  struct Slot;

 private:
  void DriverPump();
  void CloudPump();
  void PageLoop(bool commands);
  void Observe(const arm_control::ArmTele& msg, Clock::time_point at);
  void OnPage(const std::string& text, Clock::time_point at, int64_t* seq);
  int64_t PushReport();
  std::string SendCommand(size_t k);
  void NoteUnexpected(const std::string& text);

  fake_cloud::FakeCloud& cloud_;
  testing::FakeDriver& driver_;
  std::unique_ptr<testing::WsClient> page_;
  PathSamples samples_;

  std::unique_ptr<Slot[]> frames_, reports_;  // by sequence number
  std::atomic<int64_t> frame_seq_{0}, report_seq_{0};
  std::atomic<bool> encode_frames_{false};
  std::atomic<Phase> phase_{kSetup};
  std::atomic<bool> stop_{false}, pump_reports_{false}, stop_page_{false};
  std::atomic<arm_control::ControlState> report_state_{arm_control::unknow_control_state};

  struct Command {
    Clock::time_point sent;
    arm_control::ControlType type;
    Phase phase;
  };
  std::mutex cmd_mu_;
  std::condition_variable cmd_cv_;
  std::deque<Command> commands_;  // sent, not yet seen by the cloud
  uint64_t commands_seen_ = 0;

  std::atomic<int> unexpected_{0}, mismatched_{0};
  mutable std::mutex first_mu_;
  std::string first_unexpected_;

  std::thread driver_thread_, cloud_thread_, page_thread_;
};

}  // namespace teleop::bench
