#pragma once

// State shared by the tasks of the tele-control session. One session runs at
// a time, so the process-wide items belong to the current session; the queues
// are made anew for each session. The service makes one SharedState in main
// and hands it to the session engine; tests make their own.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "cloud/arm_control.pb.h"
#include "cloud/robot_ping.pb.h"
#include "mainarm/queues.h"
#include "session/messages.h"
#include "session/page_buffer.h"
#include "util/chan.h"
#include "utils/uuid.pb.h"

namespace teleop::session {

inline constexpr size_t kQueueCapacity = 1000;          // wsRspChan, teleStateChan, teleAckChan
inline constexpr size_t kEndControlStreamCapacity = 5;  // endControlStreamChan

// A shared pointer read and replaced in one step.
template <typename T>
class AtomicSharedPtr {
 public:
  std::shared_ptr<T> Load() const {
    std::lock_guard lock(mu_);
    return ptr_;
  }
  void Store(std::shared_ptr<T> v) {
    {
      std::lock_guard lock(mu_);
      ptr_.swap(v);
    }
    // the old record goes away here, outside the lock
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<T> ptr_;
};

// A record replaced as a whole in one atomic step. Readers take the current
// record once and read their fields from it; a change of one field stores a
// changed copy.
template <typename T>
class AtomicRecord : public AtomicSharedPtr<const T> {
 public:
  using AtomicSharedPtr<const T>::Store;
  void Store(T v) { Store(std::make_shared<const T>(std::move(v))); }
  void Clear() { Store(std::shared_ptr<const T>()); }
};

// A value read and written whole under its own lock.
template <typename T>
class Synced {
 public:
  T Get() const {
    std::lock_guard lock(mu_);
    return value_;
  }
  void Set(T v) {
    std::lock_guard lock(mu_);
    value_ = std::move(v);
  }

 private:
  mutable std::mutex mu_;
  T value_{};
};

using RspChan = util::Chan<Rsp, PageBuffer>;
using ArmTeleChan = util::Chan<arm_control::ArmTele>;
// The main-arm link's queues.
using MainArmReqChan = mainarm::MainArmReqChan;
using MainArmRespChan = mainarm::MainArmRespChan;
using MainArmRespChans = mainarm::MainArmRespChans;
using mainarm::CloseMainArmRespChans;
using mainarm::MakeMainArmRespChans;
using mainarm::RespChanOf;
using AckChan = util::Chan<arm_control::Ack>;
struct StopSignal {};
using StopChan = util::Chan<StopSignal>;

// The queues of one session, made at set-up.
struct SessionChans {
  std::shared_ptr<RspChan> wsRspChan;              // page messages, capacity 1000
  std::shared_ptr<ArmTeleChan> teleStateChan;      // arm-stream messages without acknowledgement, 1000
  std::shared_ptr<ArmTeleChan> teleAckChan;        // arm-stream messages with acknowledgement, 1000
  std::shared_ptr<MainArmReqChan> mainArmReqChan;  // unbuffered
  MainArmRespChans mainArmRespChans;               // unbuffered

  static SessionChans Make();
};

// A try-only lock: taken with a try, never waited for, and freed by whichever
// thread ends what holds it (a std::mutex must be unlocked by its locker).
class TryFlag {
 public:
  bool TryLock() {
    bool expected = false;
    return held_.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
  }
  void Unlock() { held_.store(false, std::memory_order_release); }
  bool Held() const { return held_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> held_{false};
};

// A MainArmStates whose only set field is gripSignal (true).
robot_ping::MainArmStates InitialMainArmTaskState();

class SharedState {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  SharedState();
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;

  TryFlag teleMutex;  // admits one session
  Synced<std::optional<TimePoint>> lastTeleTime;

  // Written only inside a transition (under stateMutex) and by the clean-up.
  std::atomic<arm_control::ControlState> serverState{arm_control::unknow_control_state};
  std::atomic<bool> gripSignal{false};
  std::atomic<bool> poseSent{false};
  Synced<std::string> mainArmId;
  AtomicRecord<utils::UUID> sessionToken;
  AtomicRecord<utils::UUID> sessionId;
  AtomicRecord<arm_control::StateData> stateDataInfo;
  AtomicRecord<robot_ping::MainArmStates> mainArmTaskState;
  Synced<std::optional<TimePoint>> lastHeartRecvTime;

  std::mutex countMutex;
  int64_t reqCount = 0;  // under countMutex; never reset

  std::mutex ackMutex;
  std::map<int64_t, std::shared_ptr<AckChan>> ackChans;  // under ackMutex; replaced at each set-up

  std::mutex stateMutex;  // serialises control-state transitions
  TryFlag manageMutex;    // admits one control-state loop
  AtomicSharedPtr<StopChan> endControlStreamChan;
};

}  // namespace teleop::session
