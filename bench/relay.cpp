/*
 * Measures the service's three relay paths within one session. Two pump threads feed numbered
 * inputs at 100 Hz: DriverPump sends driver state frames and CloudPump pushes state reports into
 * the fake cloud. Each input's send time and phase are stamped in a Slot indexed by its number.
 * Outputs are matched back to their slot: Observe, run by the cloud's arm observer, handles
 * pose_data and command requests, and OnPage handles page messages that carry a report's number.
 * Open must succeed first; StartPaced/StopPaced and the back-to-back runs then choose which phase
 * the samples land in.
 */
#include "relay.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "pace.h"
#include "sample_messages.h"

namespace teleop::bench {
namespace {

using namespace std::chrono_literals;
using arm_control::ArmTele;
using Wall = std::chrono::system_clock;

// 524288 slots per array, about 87 minutes at 100 Hz; numbers at or above this are neither stamped
// nor matched.
constexpr size_t kMaxSeq = 1 << 19;  // 100 Hz for well over an hour
constexpr const char* kRobotId = "8d0e2a52-3c8f-4b8e-9a51-0f6c1d2e3a4b";

// Command words whose requests carry no state test; the bench cycles through
// them, so a request out of turn shows.
struct Word {
  const char* cmd;
  arm_control::ControlType type;
};
// SendCommand picks kWords[k % 6], so the k-th command and the k-th request of these six types
// must agree in type, or mismatched_ rises.
constexpr Word kWords[] = {
    {"lower_hook", arm_control::lower_hook},         {"put_away_hook", arm_control::put_away_hook},
    {"open_air_valve", arm_control::open_air_valve}, {"close_air_valve", arm_control::close_air_valve},
    {"start_rotate", arm_control::start_rotate},     {"stop_rotate", arm_control::stop_rotate}};

// Lets Observe ignore arm requests of any other type.
bool IsCommandType(arm_control::ControlType t) {
  for (const Word& w : kWords) {
    if (w.type == t) return true;
  }
  return false;
}

// Cmd("stop") yields {"cmd":"stop"}.
std::string Cmd(const char* word) { return std::string(R"({"cmd":")") + word + "\"}"; }

// Seconds 2 and nanos 500000000 give a point 2.5 s after the system clock's epoch.
Wall::time_point WallOf(const google::protobuf::Timestamp& ts) {
  return Wall::time_point(std::chrono::duration_cast<Wall::duration>(std::chrono::seconds(ts.seconds()) +
                                                                     std::chrono::nanoseconds(ts.nanos())));
}

}  // namespace

// When an input went out, on both clocks, and in which phase.
struct Relay::Slot {
  // Atomics, because a pump thread stamps a slot while the cloud observer or the page thread reads
  // it.
  std::atomic<int64_t> steady_ns{0};
  std::atomic<int64_t> wall_ns{0};
  std::atomic<int> phase{kSetup};

  void Stamp(Phase p) {
    phase.store(p);
    wall_ns.store(Wall::now().time_since_epoch().count());
    steady_ns.store(Clock::now().time_since_epoch().count());
  }
  Clock::time_point steady() const { return Clock::time_point(Clock::duration(steady_ns.load())); }
  Wall::time_point wall() const { return Wall::time_point(Wall::duration(wall_ns.load())); }
};

// Both slot arrays are allocated up front, so the pumps never allocate while stamping. The
// observer is installed before the threads start.
Relay::Relay(fake_cloud::FakeCloud& cloud, testing::FakeDriver& driver)
    : cloud_(cloud), driver_(driver), frames_(new Slot[kMaxSeq]), reports_(new Slot[kMaxSeq]) {
  driver_.PauseStates(true);  // the pump below sends them, numbered
  cloud_.SetArmObserver([this](const ArmTele& msg, Clock::time_point at) { Observe(msg, at); });
  driver_thread_ = std::thread([this] { DriverPump(); });
  cloud_thread_ = std::thread([this] { CloudPump(); });
}

// StopPaced ends the page thread and report pumping, stop_ ends both pumps, and the observer is
// cleared before the slots and samples it writes are destroyed.
Relay::~Relay() {
  StopPaced();
  stop_ = true;
  cloud_thread_.join();
  driver_thread_.join();
  cloud_.SetArmObserver(nullptr);
}

void Relay::DriverPump() {
  const Pacer pacer(k100Hz.interval);
  // Runs for the Relay's whole life, so the driver is never silent.
  for (size_t k = 0; !stop_; ++k) {
    pacer.Wait(k);
    int64_t seq = 0;
    // Frames carry number 0 until Open sets encode_frames_. After that they are numbered from 1 up
    // to kMaxSeq-1, and then go back to 0. Number 0 is never stamped or matched.
    if (encode_frames_ && frame_seq_ + 1 < static_cast<int64_t>(kMaxSeq)) seq = ++frame_seq_;
    const std::string frame = testing::FakeDriver::Frame(DriverState(seq));
    // Stamped after encoding, so encoding time lies outside path (c).
    if (seq > 0) frames_[seq].Stamp(phase_);
    driver_.SendStateBytes(frame);
  }
}

// Returns the report's number, or 0 when the numbers are used up or PushState returns 0. The slot
// is stamped before the push, so the push counts toward path (a).
int64_t Relay::PushReport() {
  const int64_t seq = ++report_seq_;
  if (seq >= static_cast<int64_t>(kMaxSeq)) return 0;
  const arm_control::StateData sd = StateReport(seq, report_state_);
  reports_[seq].Stamp(phase_);
  return cloud_.PushState(sd) != 0 ? seq : 0;
}

void Relay::CloudPump() {
  while (!stop_) {
    // Idles in 1 ms steps until StartPaced. Each paced run builds a fresh Pacer, so its schedule
    // starts when reporting resumes.
    if (!pump_reports_) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    const Pacer pacer(k100Hz.interval);
    for (size_t k = 0; pump_reports_ && !stop_; ++k) {
      pacer.Wait(k);
      PushReport();
    }
  }
}

void Relay::Observe(const ArmTele& msg, Clock::time_point at) {
  if (msg.has_ack()) return;
  if (msg.control_type() == arm_control::pose_data) {
    const auto& joints = msg.req_massage().movj_canfd().position();
    if (joints.empty()) return;
    // The frame number travels as the first joint angle and is rounded back, so 41.9999 gives 42.
    const int64_t seq = std::llround(joints[0]);
    if (seq <= 0 || seq >= static_cast<int64_t>(kMaxSeq)) return;
    const Slot& s = frames_[seq];
    const int p = s.phase.load();
    // Converts the steady arrival to wall time by subtracting the steady time elapsed since then,
    // so it can be compared with the header's wall-clock timestamp.
    const Wall::time_point wall_at =
        Wall::now() - std::chrono::duration_cast<Wall::duration>(Clock::now() - at);
    const Wall::time_point built = WallOf(msg.req_header().timestamp());
    // Gross runs from frame to arrival, net from header timestamp to arrival, and pacing from
    // frame to header timestamp; net plus pacing spans the same interval as gross, read on the
    // wall clock.
    samples_.c_gross[p].Add(at - s.steady());
    samples_.c_net[p].Add(wall_at - built);
    samples_.c_pacing[p].Add(built - s.wall());
    return;
  }
  if (!IsCommandType(msg.control_type())) return;
  std::lock_guard<std::mutex> lock(cmd_mu_);
  // A command-type request with no pending command counts as mismatched.
  if (commands_.empty()) {
    ++mismatched_;
    return;
  }
  // Matching is by order. The pending command's own phase, not the current one, picks the sample
  // array.
  const Command c = commands_.front();
  commands_.pop_front();
  ++commands_seen_;
  if (c.type != msg.control_type()) ++mismatched_;
  samples_.b[c.phase].Add(at - c.sent);
  // Wakes CommandsWithGap, which waits for commands_seen_ to grow.
  cmd_cv_.notify_all();
}

void Relay::OnPage(const std::string& text, Clock::time_point at, int64_t* seq) {
  *seq = 0;
  // Parses without exceptions. Invalid JSON, or JSON without "data", is ignored and leaves seq at
  // 0.
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.contains("data")) return;
  const auto& data = j["data"];
  const auto& fc = data["feed_back_data"]["force_control"];
  if (fc.is_object() && fc.contains("time_sec")) {
    *seq = fc["time_sec"].get<int64_t>();
    // An out-of-range number still reaches the caller through *seq but records no sample.
    if (*seq > 0 && *seq < static_cast<int64_t>(kMaxSeq)) {
      const Slot& s = reports_[*seq];
      samples_.a[s.phase.load()].Add(at - s.steady());
    }
    return;
  }
  // Only abnormal_message is noted; any other message is ignored.
  if (data["abnormal_message"].is_object()) NoteUnexpected(text);
}

std::string Relay::first_unexpected() const {
  std::lock_guard<std::mutex> lock(first_mu_);
  return first_unexpected_;
}

// Any letter other than 'a' or 'b' selects c gross.
size_t Relay::Count(char path, Phase phase) const {
  switch (path) {
    case 'a':
      return samples_.a[phase].Size();
    case 'b':
      return samples_.b[phase].Size();
    default:
      return samples_.c_gross[phase].Size();
  }
}

std::string Relay::SendCommand(size_t k) {
  // k = 7 picks kWords[1], put_away_hook.
  const Word& w = kWords[k % std::size(kWords)];
  const std::string text = Cmd(w.cmd);
  {
    std::lock_guard<std::mutex> lock(cmd_mu_);
    // Queued and timed under cmd_mu_ before the write, so Observe finds the entry even if the
    // request reaches the cloud before WriteText returns.
    commands_.push_back({Clock::now(), w.type, phase_});
  }
  return page_->WriteText(text);
}

// Dials the page and waits for one open arm stream and one open keep-alive stream. Sends "stop"
// until tele_idle, then pushes a tele_idle report and reads until the page shows server_state 1.
// Sends "start" until manual_control, waits for the first pose_data and drains the page. Only then
// does it number the frames. Each failure returns its text.
std::string Relay::Open(int port) {
  testing::Response hs;
  std::string err;
  const std::string target = std::string("/ws/v1/stream/tele_control?robot_id=") + kRobotId + "&userId=bench";
  page_ = testing::WsClient::Dial(port, target, {}, true, &hs, &err);
  if (!page_) return "page: " + err;
  if (!cloud_.WaitUntil(
          [&] { return cloud_.ArmStreams().open() == 1 && cloud_.KeepAliveStreams().open() == 1; }, 10s)) {
    return "the session did not open its cloud streams";
  }
  // Scans every recorded switch_state request for the wanted state, for up to 5 s.
  const auto switched_to = [&](arm_control::ControlState state) {
    return cloud_.WaitUntil(
        [&] {
          for (const ArmTele& m : cloud_.ArmMessages(arm_control::switch_state)) {
            if (m.req_massage().control_state() == state) return true;
          }
          return false;
        },
        5s);
  };
  // tele_idle, a slave arm where the main arm is, then the control-state loop.
  if (!page_->WriteText(Cmd("stop")).empty() || !switched_to(arm_control::tele_idle)) {
    return "no switch to tele_idle";
  }
  std::this_thread::sleep_for(200ms);  // the command also switches the force feedback off
  // Set before PushReport so this report carries tele_idle.
  report_state_ = arm_control::tele_idle;
  PushReport();
  std::string data;
  for (;;) {
    if (!page_->ReadFor(&data, 5s).empty()) return "no page message for the first report";
    if (data.find(R"("server_state":1)") != std::string::npos) break;
  }
  if (!page_->WriteText(Cmd("start")).empty() || !switched_to(arm_control::manual_control)) {
    return "no switch to manual_control";
  }
  report_state_ = arm_control::manual_control;
  if (!cloud_.WaitForArmMessages(arm_control::pose_data, 1, 5s)) return "no pose_data";
  // Reads until a 200 ms read fails, so no stale message is later taken for a measured output.
  while (page_->ReadFor(&data, 200ms).empty()) {
  }
  encode_frames_ = true;
  return {};
}

void Relay::PageLoop(bool commands) {
  const Pacer pacer(k100Hz.interval);
  size_t next = 0;
  // With no commands, a heart goes every 5 s.
  Clock::time_point next_heart = Clock::now() + 5s;  // the page's read deadline is 30 s
  std::string data;
  while (!stop_page_) {
    const Clock::time_point now = Clock::now();
    // due is never more than 50 ms away, so stop_page_ is rechecked at least that often. With
    // commands, due is the next 10 ms pacer slot.
    const Clock::time_point due = std::min(now + 50ms, commands ? pacer.At(next) : next_heart);
    // A late slot sends at once and loops; the absolute schedule keeps later slots in place.
    if (now >= due) {
      if (commands) {
        SendCommand(next++);
      } else {
        page_->WriteText(Cmd("heart"));
        next_heart = now + 5s;
      }
      continue;
    }
    // Rounds up, so a 0.3 ms remainder becomes a 1 ms read and not a 0 ms one.
    const std::string err = page_->ReadFor(&data, std::chrono::ceil<std::chrono::milliseconds>(due - now));
    const Clock::time_point at = Clock::now();
    // "timeout" is the only error text taken to mean no message.
    if (err == "timeout") continue;
    if (!err.empty()) {
      NoteUnexpected("page closed: " + err);
      break;
    }
    int64_t seq = 0;
    OnPage(data, at, &seq);
  }
}

// phase_ is set first, so the first paced inputs are stamped with it.
void Relay::StartPaced(Phase phase, bool commands) {
  phase_ = phase;
  stop_page_ = false;
  pump_reports_ = true;
  page_thread_ = std::thread([this, commands] { PageLoop(commands); });
}

// Reporting stops, and messages still in flight get 200 ms before the page thread stops. phase_
// then returns to kSetup, so stray inputs leave the measured phase alone.
void Relay::StopPaced() {
  pump_reports_ = false;
  if (page_thread_.joinable()) {
    std::this_thread::sleep_for(200ms);  // the last messages arrive
    stop_page_ = true;
    page_thread_.join();
  }
  phase_ = kSetup;
}

// The next report goes only after the page has shown this one's number. Messages with other
// numbers are read past. The first kWarmUp reports fall in kSetup.
std::string Relay::ReportsBackToBack(size_t n) {
  std::string data;
  for (size_t k = 0; k < kWarmUp + n; ++k) {
    phase_ = k < kWarmUp ? kSetup : kBurst;
    const int64_t seq = PushReport();
    if (seq == 0) return "a report was not sent";
    for (int64_t got = 0; got != seq;) {
      const std::string err = page_->ReadFor(&data, 2s);
      const Clock::time_point at = Clock::now();
      if (!err.empty()) return "page: " + err;
      OnPage(data, at, &got);
    }
  }
  phase_ = kSetup;
  return {};
}

std::string Relay::CommandsWithGap(size_t n) {
  for (size_t k = 0; k < kWarmUp + n; ++k) {
    phase_ = k < kWarmUp ? kSetup : kBurst;
    // Read before the send, so the wait below is satisfied only by a request seen after this
    // command was queued.
    uint64_t seen = 0;
    {
      std::lock_guard<std::mutex> lock(cmd_mu_);
      seen = commands_seen_;
    }
    if (const std::string err = SendCommand(k); !err.empty()) return "page: " + err;
    std::unique_lock<std::mutex> lock(cmd_mu_);
    if (!cmd_cv_.wait_for(lock, 2s, [&] { return commands_seen_ > seen; })) {
      return "a command's request did not reach the cloud";
    }
    lock.unlock();
    // The 1 ms gap between one command's request reaching the cloud and the next command.
    std::this_thread::sleep_for(1ms);
  }
  phase_ = kSetup;
  return {};
}

void Relay::End() {
  // Nothing to end if no page was dialled.
  if (!page_) return;
  page_->WriteText(Cmd("end"));
  // Waits up to 5 s for the cloud's CloseSession, ignoring the result, before dropping the page.
  cloud_.WaitForCloseSessions(1, 5s);
  page_.reset();
}

void Relay::NoteUnexpected(const std::string& text) {
  // Only the caller that sees 0 stores its text; later ones only count.
  if (unexpected_++ == 0) {
    std::lock_guard<std::mutex> lock(first_mu_);
    first_unexpected_ = text;
  }
}

}  // namespace teleop::bench
