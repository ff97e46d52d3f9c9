// Relay benchmark: runs the built service binary against the fake driver, the
// fake cloud and the TLS websocket client in this process, measures the three
// relay paths, the bare transports they ride on, and the service's CPU time,
// memory and start-up, and prints one table with the goals beside the figures.
// Usage: relay_bench [--quick] [--samples N] [--window S] [--pin]
//                    [--check-state-interval MS] [--binary PATH] [--certs DIR]

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include "echo.h"
#include "fake_cloud/fake_cloud.h"
#include "fake_driver/fake_driver.h"
#include "log/log.h"
#include "relay.h"
#include "service.h"
#include "table.h"

namespace teleop::bench {
namespace {

using namespace std::chrono_literals;

// Defaults: 10000 samples per figure, a 30 s CPU window and CheckStateInterval 10 ms. The
// certificate folder comes from TEST_CERT_DIR unless --certs names one.
struct Options {
  size_t samples = 10000;
  int window_s = 30;
  bool pin = false;
  int csi_ms = 10;
  std::string binary = TELEOP_BIN;
  std::string certs;
};

// Used only with --pin: the service gets CPUs 2-3 through its settings, and the bench process gets
// 4-7 through sched_setaffinity.
constexpr const char* kServiceCpus = "2-3";
constexpr const char* kBenchCpus = "4-7";

// Exits with 2 for command-line errors, apart from Fail's 1.
[[noreturn]] void Usage(const char* error) {
  std::fprintf(stderr,
               "%s\nusage: relay_bench [--quick] [--samples N] [--window S] [--pin] "
               "[--check-state-interval MS] [--binary PATH] [--certs DIR]\n",
               error);
  std::exit(2);
}

Options Parse(int argc, char** argv) {
  Options o;
  if (const char* dir = std::getenv("TEST_CERT_DIR")) o.certs = dir;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument as this option's value; a trailing option with no value ends in
    // Usage.
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(("missing value of " + a).c_str());
      return argv[++i];
    };
    // Options apply in order, so a --samples or --window after --quick overrides it.
    if (a == "--quick") {
      o.samples = 2000;
      o.window_s = 10;
    } else if (a == "--samples") {
      o.samples = std::stoul(value());
    } else if (a == "--window") {
      o.window_s = std::stoi(value());
    } else if (a == "--pin") {
      o.pin = true;
    } else if (a == "--check-state-interval") {
      o.csi_ms = std::stoi(value());
    } else if (a == "--binary") {
      o.binary = value();
    } else if (a == "--certs") {
      o.certs = value();
    } else {
      Usage(("unknown option " + a).c_str());
    }
  }
  if (o.certs.empty())
    Usage("no certificates: --certs DIR or TEST_CERT_DIR (tests/make_certs.sh makes them)");
  o.certs = std::filesystem::absolute(o.certs).string();  // the service runs in a folder of its own
  // Lower bounds: 100 samples, a 5 s window and a 1 ms interval.
  if (o.samples < 100 || o.window_s < 5 || o.csi_ms < 1) Usage("figures too small");
  return o;
}

void Progress(const std::string& text) { std::fprintf(stderr, "[bench] %s\n", text.c_str()); }

void Fail(const std::string& text) {
  std::fprintf(stderr, "[bench] failed: %s\n", text.c_str());
  std::exit(1);
}

// Round trips of one transport by pattern.
struct Transport {
  std::map<std::string, Samples> rtt;
  // One way is half the round trip of this pattern. at() throws if the pattern was never run.
  Figures OneWay(const Pattern& p) const { return Half(rtt.at(p.name).Compute()); }
};

struct Transports {
  Transport grpc, ws, tcp;
};

// Back to back and then 1 kHz, each transport alone in turn; then all three at 100 Hz at once.
void MeasureTransports(fake_cloud::FakeCloud& echo_cloud, size_t n, Transports* t) {
  const auto grpc = NewGrpcEcho(echo_cloud);
  const auto ws = NewWsEcho();
  const auto tcp = NewTcpEcho();
  for (const Pattern* p : {&kBackToBack, &k1kHz}) {
    Progress("transports, " + p->name);
    grpc->Run(*p, n, &t->grpc.rtt[p->name]);
    echo_cloud.ClearRecords();
    ws->Run(*p, n, &t->ws.rtt[p->name]);
    tcp->Run(*p, n, &t->tcp.rtt[p->name]);
  }
  // At 100 Hz side by side, as the relay's paths run.
  Progress("transports, 100 Hz side by side");
  // References into std::map stay valid through later inserts, so the tcp entry inserted on this
  // thread leaves the two threads' targets intact.
  const std::string hz = k100Hz.name;
  Samples& grpc_hz = t->grpc.rtt[hz];
  Samples& ws_hz = t->ws.rtt[hz];
  // gRPC and websocket run on their own threads while TCP runs here; both threads are joined
  // before returning.
  std::thread a([&] { grpc->Run(k100Hz, n, &grpc_hz); });
  std::thread b([&] { ws->Run(k100Hz, n, &ws_hz); });
  tcp->Run(k100Hz, n, &t->tcp.rtt[hz]);
  a.join();
  b.join();
}

struct Resources {
  // Memory in MiB; cpu_per_min is CPU seconds per minute of wall time.
  double startup_ms = 0, rss_idle = 0, rss_session = 0, cpu_per_min = 0, switches_per_s = 0;
  int errors = 0, warnings = 0;
  std::string first_error;
};

// Waits until every path has n samples of the phase, or the time is up.
bool WaitForSamples(const Relay& relay, Phase phase, const std::string& paths, size_t n,
                    std::chrono::seconds limit, Service& service, Resources* r) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    bool all = true;
    // Every letter in paths, for example "abc", must reach n; 'c' counts gross pose samples.
    for (char p : paths) all = all && relay.Count(p, phase) >= n;
    if (all) return true;
    // The memory peak is also sampled while waiting, every 500 ms.
    r->rss_session = std::max(r->rss_session, service.RssMiB());
    std::this_thread::sleep_for(500ms);
  }
  return false;
}

// In order: the CPU window with reports only (kCpu), all paths paced with commands (kPaced), then
// back-to-back reports and 1 ms-gap commands (kBurst). Driver frames flow throughout.
void RunSession(const Options& o, Service& service, Relay& relay, Resources* r) {
  if (std::string err = relay.Open(service.port()); !err.empty()) Fail(err + "\n" + service.LogTail(30));
  Progress("session in manual_control; CPU window of " + std::to_string(o.window_s) + " s");
  relay.StartPaced(kCpu, false);
  std::this_thread::sleep_for(2s);  // settle
  // The baseline is taken after the 2 s settle, so start-up of the paced run is left out.
  const double cpu0 = service.CpuSeconds();
  const long long switches0 = service.ContextSwitches();
  const auto t0 = std::chrono::steady_clock::now();
  for (int s = 0; s < o.window_s; ++s) {
    std::this_thread::sleep_for(1s);
    r->rss_session = std::max(r->rss_session, service.RssMiB());
  }
  const double cpu1 = service.CpuSeconds();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // 0.6 s of CPU over 30 s gives 1.2 s per minute, which Report shows as 2 % of one core.
  r->cpu_per_min = (cpu1 - cpu0) / secs * 60.0;
  r->switches_per_s = static_cast<double>(service.ContextSwitches() - switches0) / secs;
  relay.StopPaced();

  Progress("relay paths at 100 Hz, side by side");
  relay.StartPaced(kPaced, true);
  // Allows 2 s per 100 samples plus 60 s, with integer division: 10000 samples give 260 s, 150
  // samples give 62 s.
  const auto limit = std::chrono::seconds(static_cast<int64_t>(o.samples / 100 * 2 + 60));
  if (!WaitForSamples(relay, kPaced, "abc", o.samples, limit, service, r)) Fail("too few samples in time");
  relay.StopPaced();

  Progress("(a) back to back");
  if (std::string err = relay.ReportsBackToBack(o.samples); !err.empty()) Fail(err);
  Progress("(b) 1 ms after each request");
  if (std::string err = relay.CommandsWithGap(o.samples); !err.empty()) Fail(err);
}

// Fixed(12.345, "MiB") gives "12.3 MiB"; digits 0 drops the fraction.
std::string Fixed(double v, const char* unit, int digits = 1) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f %s", digits, v, unit);
  return buf;
}

std::string Report(const Options& o, const Transports& t, const Relay& relay, const Resources& r) {
  const PathSamples& s = relay.samples();
  // The cloud-to-page leg is taken as gRPC one way plus websocket one way at the same pattern, and
  // serves as the transport figure for both (a) and (b).
  const auto cloud_to_page = [&](const Pattern& p) { return Sum(t.grpc.OneWay(p), t.ws.OneWay(p)); };
  // Passed to every relay row except (c) gross, which gets 0.
  constexpr double kGoal = 50;
  Table table;
  table.Section("relay paths, one way: the service between two transports");
  table.Relay("(a) cloud report -> page message, 100 Hz", s.a[kPaced].Compute(), cloud_to_page(k100Hz),
              kGoal);
  table.Relay("(a) cloud report -> page message, b2b", s.a[kBurst].Compute(), cloud_to_page(kBackToBack),
              kGoal);
  table.Relay("(b) page command -> arm request, 100 Hz", s.b[kPaced].Compute(), cloud_to_page(k100Hz), kGoal);
  table.Relay("(b) page command -> arm request, 1 ms gap", s.b[kBurst].Compute(), cloud_to_page(k1kHz),
              kGoal);
  table.Relay("(c) driver frame -> pose_data, 100 Hz", s.c_gross[kPaced].Compute(),
              Sum(t.tcp.OneWay(k100Hz), t.grpc.OneWay(k100Hz)), 0);
  table.Relay("(c) net of pacing: tick -> cloud, 100 Hz", s.c_net[kPaced].Compute(), t.grpc.OneWay(k100Hz),
              kGoal);
  table.Plain("(c) its pacing: frame -> tick", s.c_pacing[kPaced].Compute());
  table.Section("bare transports, round trip (one way = half)");
  for (const Pattern* p : {&kBackToBack, &k1kHz, &k100Hz}) {
    table.Plain("gRPC bidi echo, TLS, " + p->name, t.grpc.rtt.at(p->name).Compute());
    table.Plain("websocket echo, TLS + deflate, " + p->name, t.ws.rtt.at(p->name).Compute());
    table.Plain("TCP echo (driver frames), " + p->name, t.tcp.rtt.at(p->name).Compute());
  }
  table.Section("service process");
  // 1.2 s per minute gives 1.2 / 60 * 100 = 2 %.
  const double core_pct = r.cpu_per_min / 60.0 * 100.0;
  table.Resource("CPU, session: driver + cloud states at 100 Hz",
                 Fixed(r.cpu_per_min, "s per minute = ", 2) + Fixed(core_pct, "% of one core", 2),
                 "< 2 % of one core", core_pct < 2.0);
  table.Info("context switches of its threads, same session", Fixed(r.switches_per_s, "per second", 0));
  table.Resource("resident memory, idle after start", Fixed(r.rss_idle, "MiB"), "< 40 MiB", r.rss_idle < 40);
  table.Resource("resident memory, during the session (max)", Fixed(r.rss_session, "MiB"), "< 40 MiB",
                 r.rss_session < 40);
  table.Info("start to \"start http server listening\"", Fixed(r.startup_ms, "ms"));

  std::string out = table.Text();
  const Samples& c = s.c_gross[kPaced];
  // Compares 1000 samples at each end, or halves when fewer exist: 1500 samples give 750.
  const size_t n = c.Size(), part = std::min<size_t>(1000, n / 2);
  char buf[1024];
  std::snprintf(buf, sizeof buf,
                "\n(c) gross p50 over the first / last %zu samples of its 100 Hz phase: %.0f / %.0f us.\n",
                part, c.Compute(0, part).p50, c.Compute(n - part, n).p50);
  out += buf;
  out +=
      "How: every latency is one way, from just before the input is handed to its sender to the moment the\n"
      "output is read, both in this process on one steady clock. Matching: (a) a report's "
      "force_control.time_sec\n"
      "carries its number to the page message; (b) commands cycle through six words and the k-th request of "
      "those\n"
      "types answers the k-th command; (c) a frame's first joint angle carries its number into the pose's "
      "first\n"
      "position. (c) net of pacing runs from the pose's own req_header.timestamp, which the control-state "
      "tick sets\n"
      "when it builds the pose (after the state loop's 10 ms pass and the CheckStateInterval pause), to its\n"
      "arrival (wall clocks of one machine); the frame's decode in the state loop overlaps that wait and is "
      "left\n"
      "out. 'its pacing' is frame -> that timestamp. Transport = half the echo round trip of each leg, "
      "added\n"
      "(p50 to p50, p99 to p99: an upper estimate of the sum's quantile); added = relay - transport, x = "
      "ratio.\n"
      "(b) at a 1 ms gap is compared with the 1 kHz transports. p99.9 and max are noise unless they "
      "repeat.\n";
  // The first error and the first unexpected message are cut to 200 characters each, so the line
  // fits in buf.
  std::snprintf(
      buf, sizeof buf,
      "Run: %zu samples per figure (plus %zu warm-up), CPU window %d s, CheckStateInterval %d ms, build %s;"
      " threads %s.\nService log before the session ended: %d errors, %d warnings%s%s; unexpected page "
      "messages: %d%s%s;"
      " requests out of turn: %d.\n",
      o.samples, kWarmUp, o.window_s, o.csi_ms, TELEOP_BUILD_TYPE,
      o.pin ? "pinned (service CPUs 2-3 by taskset, bench CPUs 4-7)" : "not pinned", r.errors, r.warnings,
      r.first_error.empty() ? "" : ", first: ", r.first_error.substr(0, 200).c_str(), relay.unexpected(),
      relay.unexpected() ? ", first: " : "", relay.first_unexpected().substr(0, 200).c_str(),
      relay.mismatched());
  out += buf;
  return out;
}

int Main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  // Pins this whole process (pid 0) before any thread exists, so every thread started later
  // inherits CPUs 4-7.
  if (o.pin) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c = 4; c <= 7; ++c) CPU_SET(c, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) Fail("cannot pin the bench to CPUs 4-7");
  }
  // Exported as the absolute path, replacing any earlier value.
  setenv("TEST_CERT_DIR", o.certs.c_str(), 1);
  log::GetLogger().SetLevel(log::Level::kWarning);  // the cloud client code of the echo logs through it

  // mkdtemp rewrites the XXXXXX in place, so tmpl then names the created folder.
  char tmpl[] = "/tmp/relay-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) Fail("mkdtemp");
  const std::string dir = tmpl;

  // Declared outside the service block, so both fakes outlive the service and the relay.
  fake_cloud::FakeCloud cloud;
  testing::FakeDriver driver;
  Resources r;
  Transports t;
  {
    ServiceSettings settings{o.binary,
                             dir,
                             o.certs,
                             cloud.target(),
                             driver.StreamAddress(),
                             driver.CallAddress(),
                             o.csi_ms,
                             o.pin ? kServiceCpus : ""};
    Progress("starting " + o.binary);
    Service service(settings);
    if (std::string err = service.WaitListening(30s); !err.empty()) Fail(err);
    r.startup_ms = service.StartupMs();
    // Waits 1 s after listening before the idle memory reading.
    std::this_thread::sleep_for(1s);
    r.rss_idle = service.RssMiB();
    {
      // A separate fake cloud for the echoes keeps their streams and records apart from the
      // session's; it is gone before the relay starts.
      fake_cloud::FakeCloud echo_cloud;
      MeasureTransports(echo_cloud, o.samples, &t);
    }
    // Built after the transports, so the relay's driver pump at 100 Hz does not run during the
    // echoes.
    Relay relay(cloud, driver);
    RunSession(o, service, relay, &r);
    // The log is counted before End, so entries from the session's teardown are left out.
    r.errors = service.CountEntries("ERROR", &r.first_error);
    r.warnings = service.CountEntries("WARN", nullptr);
    relay.End();
    service.Stop(20s);
    // Report reads the relay's samples after the service has stopped; the relay's pumps stop only
    // when it is destroyed at the end of this block.
    std::cout << Report(o, t, relay, r) << std::flush;
  }
  // Removed after the service object is gone.
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace
}  // namespace teleop::bench

int main(int argc, char** argv) { return teleop::bench::Main(argc, argv); }
