#include <absl/synchronization/mutex.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "cloud/clients.h"
#include "cloud/grpc_client.h"
#include "conf/config.h"
#include "http/context.h"
#include "http/router.h"
#include "http/server.h"
#include "log/format.h"
#include "log/log.h"
#include "query/name_case.h"
#include "registry/registry.h"
#include "session/session.h"
#include "session/tele_control.h"
#include "util/context.h"
#include "util/text.h"
#include "util/thread.h"

namespace {

using namespace teleop;

constexpr const char* kDefaultConfig = "./conf/config.yaml";

// Connection threads may still be running: the process ends without
// running static destructors under them.
using log::ExitNow;

void Usage(const char* program) {
  std::fprintf(stderr, "Usage of %s:\n  -c file\n    \tset configuration file (default \"%s\")\n", program,
               kDefaultConfig);
}

[[noreturn]] void FlagError(const char* program, const std::string& error) {
  std::fprintf(stderr, "%s\n", error.c_str());
  Usage(program);
  ExitNow(2);
}

// The one option, -c (also --c, -c=path); parsing stops at the first
// argument that is not an option, and what follows is ignored.
std::string ParseFlags(int argc, char** argv) {
  const char* program = argc > 0 ? argv[0] : "teleop";
  std::string config = kDefaultConfig;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    std::string_view name = arg.substr(1);
    if (name[0] == '-') {
      if (name.size() == 1) break;  // "--" ends the options
      name.remove_prefix(1);
    }
    if (name.empty() || name[0] == '-' || name[0] == '=')
      FlagError(program, Sprintf("bad flag syntax: %s", arg));
    std::string_view value;
    bool has_value = false;
    if (const size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    if (name == "h" || name == "help") {
      Usage(program);
      ExitNow(0);
    }
    if (name != "c") FlagError(program, Sprintf("flag provided but not defined: -%s", name));
    if (!has_value) {
      if (i + 1 >= argc) FlagError(program, Sprintf("flag needs an argument: -%s", name));
      value = argv[++i];
    }
    config = std::string(value);
  }
  return config;
}

// SIGTERM and SIGINT switch the main arm's force feedback off and end the
// running session wherever it waits; its clean-up closes the cloud session,
// and the process ends within a bound.
constexpr std::chrono::seconds kStopBound{20};

void BlockStopSignals(sigset_t* set) {
  sigemptyset(set);
  sigaddset(set, SIGTERM);
  sigaddset(set, SIGINT);
  pthread_sigmask(SIG_BLOCK, set, nullptr);  // every thread started later inherits it
}

void WaitForStop(sigset_t set, session::Engine* engine) {
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  log::Infof("signal %s received, stopping", sig == SIGTERM ? "terminated" : "interrupt");
  if (!session::Shutdown(*engine, kStopBound)) log::Errorf("the session did not end in time");
  ExitNow(0);
}

}  // namespace

int main(int argc, char** argv) {
  // Debian's Abseil checks every gRPC lock for deadlock cycles, a few percent
  // of the service's CPU during a session.
  absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
  sigset_t stop_signals;
  BlockStopSignals(&stop_signals);
  teleop::registry::RegisterProtocolFiles();
  teleop::query::BuildNameCasePatterns();

  const std::string config_path = ParseFlags(argc, argv);
  conf::SetConfig(config_path);
  const conf::ServerConfig& server = conf::Get().RunConfig.Server;

  const bool debug = util::EqualFold(server.LogLevel, "debug");
  log::GetLogger().SetLevel(debug ? log::Level::kDebug : log::Level::kInfo);

  http::SetMode(server.RunMode);

  // A creation that throws counts as failed: it cancels start-up.
  auto startup = std::make_shared<util::Context>();
  cloud::Clients clients;
  std::string arm_err, session_err;
  std::thread arm = util::Go("cloud arm-control client", startup, [&] {
    arm_err = cloud::InitArmControlStreamServerClient(conf::Get().EnvsConfig.TunnelOutter.Addr, &clients);
    if (!arm_err.empty()) log::Errorf("InitArmControlStreamServerClient error: %v", arm_err);
  });
  std::thread session = util::Go("cloud session client", startup, [&] {
    session_err =
        cloud::InitializeSessionManageServiceClient(conf::Get().EnvsConfig.SessionServer.Addr, &clients);
    if (!session_err.empty()) log::Errorf("InitializeSessionManageServiceClient error: %v", session_err);
  });
  arm.join();
  session.join();
  if (!arm_err.empty() || !session_err.empty() || startup->Done()) ExitNow(1);

  // The process's one shared state; sessions reach it only through the engine.
  static session::SharedState state;
  static session::Engine engine{state, conf::Get().RunConfig, std::move(clients)};
  util::Go("stop signals", nullptr, [stop_signals] { WaitForStop(stop_signals, &engine); }).detach();
  http::Router router =
      http::Setup(server.AllowOrigins, [](http::Context& c) { session::TeleControl(engine, c); });

  const std::string addr = Sprintf("%s:%d", server.ServerHost, server.HttpPort);
  log::Infof("[info] start http server listening on %s", addr);
  const std::string err = http::ListenAndServeTLS(addr, server.CertFile, server.KeyFile, std::move(router));
  log::Errorf("[error] start http server error: %v", err);
  ExitNow(1);
}
