// Page-leave count: runs the built service binary against the fake driver and
// the fake cloud, opens sessions one after another and ends each as a page
// leaves (closing handshake then TCP close, the handshake alone, TCP close
// alone, a reset), and prints for each kind how many sessions ended with
// both cloud streams half-closed, and how many streams the cloud saw
// cancelled instead.
// Usage: page_leave [--sessions N] [--binary PATH] [--certs DIR]

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "fake_cloud/fake_cloud.h"
#include "fake_driver/fake_driver.h"
#include "http/tls_client.h"
#include "log/log.h"
#include "service.h"

namespace teleop::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kTarget =
    "/ws/v1/stream/tele_control?robot_id=8d0e2a52-3c8f-4b8e-9a51-0f6c1d2e3a4b&userId=u";

enum class Leave { kHandshakeThenClose, kHandshake, kClose, kReset };

struct Kind {
  Leave leave;
  const char* name;
};
constexpr Kind kKinds[] = {{Leave::kHandshakeThenClose, "closing handshake, then TCP close"},
                           {Leave::kHandshake, "closing handshake alone"},
                           {Leave::kClose, "TCP close alone"},
                           {Leave::kReset, "reset"}};

struct Tally {
  int sessions = 0;
  int both_half_closed = 0;
  int arm_cancelled = 0;
  int keepalive_cancelled = 0;
};

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "page_leave: %s\n", why.c_str());
  std::exit(1);
}

// A page of a new session; the service admits the next one only once the
// last has cleaned up, so a refusal is tried again.
std::unique_ptr<testing::WsClient> Dial(int port) {
  std::string err;
  for (const auto end = Clock::now() + 15s; Clock::now() < end; std::this_thread::sleep_for(50ms)) {
    testing::Response hs;
    if (auto ws = testing::WsClient::Dial(port, kTarget, {}, false, &hs, &err)) return ws;
  }
  Fail("no session admitted: " + err);
}

// One session, ended by the page as `leave` says; adds what the cloud saw.
void RunSession(Service& service, fake_cloud::FakeCloud& cloud, testing::FakeDriver& driver, int n,
                Leave leave, Tally* t) {
  cloud.ClearRecords();
  driver.ClearRequests();
  auto page = Dial(service.port());
  // The read loop reads the page once set-up has logged its last step.
  for (const auto end = Clock::now() + 10s; service.Count("[INFO] after UpdateSessionState") < n;) {
    if (Clock::now() >= end) Fail("set-up did not end: " + service.LogTail(20));
    std::this_thread::sleep_for(5ms);
  }
  std::this_thread::sleep_for(100ms);
  if (leave == Leave::kHandshakeThenClose || leave == Leave::kHandshake) {
    if (const std::string err = page->Close(2s); !err.empty()) Fail("closing handshake: " + err);
  }
  if (leave != Leave::kHandshake) page->Drop(leave == Leave::kReset);
  if (!cloud.WaitForCloseSessions(1, 15s)) Fail("the cloud session was not closed: " + service.LogTail(20));
  if (!cloud.WaitUntil([&] { return cloud.ArmStreams().open() == 0 && cloud.KeepAliveStreams().open() == 0; },
                       15s))
    Fail("a cloud stream stayed open");
  page.reset();
  const fake_cloud::StreamCounts arm = cloud.ArmStreams(), keepalive = cloud.KeepAliveStreams();
  ++t->sessions;
  if (arm.half_closed == 1 && keepalive.half_closed == 1) ++t->both_half_closed;
  t->arm_cancelled += arm.cancelled;
  t->keepalive_cancelled += keepalive.cancelled;
}

int Main(int argc, char** argv) {
  int sessions = 20;
  std::string binary = TELEOP_BIN;
  std::string certs = std::getenv("TEST_CERT_DIR") ? std::getenv("TEST_CERT_DIR") : "";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) Fail("usage: page_leave [--sessions N] [--binary PATH] [--certs DIR]");
    const std::string v = argv[++i];
    if (a == "--sessions") {
      sessions = std::stoi(v);
    } else if (a == "--binary") {
      binary = v;
    } else if (a == "--certs") {
      certs = v;
    } else {
      Fail("unknown option " + a);
    }
  }
  if (certs.empty()) Fail("no certificates: --certs DIR or TEST_CERT_DIR (tests/make_certs.sh makes them)");
  certs = std::filesystem::absolute(certs).string();
  setenv("TEST_CERT_DIR", certs.c_str(), 1);
  log::GetLogger().SetLevel(log::Level::kWarning);

  char tmpl[] = "/tmp/page-leave-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) Fail("mkdtemp");
  const std::string dir = tmpl;
  fake_cloud::FakeCloud cloud;
  // The half-closes are read before CloseSession is answered, so what the
  // cloud records is what the service sent, not how fast the fake reads.
  cloud.SetCloseSessionAwaitsStreams(1s);
  testing::FakeDriver driver;
  {
    Service service({.binary = binary,
                     .dir = dir,
                     .cert_dir = certs,
                     .cloud = cloud.target(),
                     .stream = driver.StreamAddress(),
                     .call = driver.CallAddress(),
                     .cpus = ""});
    if (std::string err = service.WaitListening(30s); !err.empty()) Fail(err);
    std::printf("%-36s %8s %18s %14s %21s\n", "page leaves by", "sessions", "both half-closed",
                "arm cancelled", "keep-alive cancelled");
    int n = 0;
    for (const Kind& kind : kKinds) {
      Tally t;
      for (int i = 0; i < sessions; ++i) RunSession(service, cloud, driver, ++n, kind.leave, &t);
      std::printf("%-36s %8d %18d %14d %21d\n", kind.name, t.sessions, t.both_half_closed, t.arm_cancelled,
                  t.keepalive_cancelled);
      std::fflush(stdout);
    }
    service.Stop(20s);
  }
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace
}  // namespace teleop::bench

int main(int argc, char** argv) { return teleop::bench::Main(argc, argv); }
