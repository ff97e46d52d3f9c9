#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "cloud/clients.h"
#include "conf/config.h"
#include "http/context.h"
#include "http/request.h"
#include "http/response.h"
#include "http/router.h"
#include "http/server.h"
#include "log/format.h"
#include "log/log.h"
#include "query/name_case.h"
#include "registry/registry.h"

namespace {

using namespace teleop;

constexpr const char* kDefaultConfig = "./conf/config.yaml";

// Ends the process at once: connection threads may still be running, so no
// static destructors are run under them.
[[noreturn]] void Exit(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

void Usage(const char* program) {
  std::fprintf(stderr, "Usage of %s:\n  -c file\n    \tset configuration file (default \"%s\")\n", program,
               kDefaultConfig);
}

[[noreturn]] void FlagError(const char* program, const std::string& error) {
  std::fprintf(stderr, "%s\n", error.c_str());
  Usage(program);
  Exit(2);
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
      Exit(0);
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

// Stands in for the tele-control session until the session engine is in
// place: binds the query, takes the websocket and closes it.
void TeleControlPlaceholder(http::Context& c) {
  std::string robot_id, user_id;
  http::BindRequest(c, {{"robot_id", &robot_id}, {"userId", &user_id}});
  http::Context::UpgradeResult up = c.Upgrade();
  if (!up.error.empty()) {
    http::MakeJsonResp(c, 500, http::Data::Error(up.error));
    log::Errorf("websocket upgrade error: %v \n", up.error);
    return;
  }
  up.ws->Close();
}

}  // namespace

int main(int argc, char** argv) {
  teleop::registry::RegisterProtocolFiles();
  teleop::query::BuildNameCasePatterns();

  const std::string config_path = ParseFlags(argc, argv);
  conf::SetConfig(config_path);
  const conf::ServerConfig& server = conf::Get().RunConfig.Server;

  const bool debug = server.LogLevel.size() == 5 && ::strncasecmp(server.LogLevel.c_str(), "debug", 5) == 0;
  log::GetLogger().SetLevel(debug ? log::Level::kDebug : log::Level::kInfo);

  http::SetMode(server.RunMode);

  std::string arm_err, session_err;
  std::thread arm([&arm_err] {
    arm_err = cloud::InitArmControlStreamServerClient();
    if (!arm_err.empty()) log::Errorf("InitArmControlStreamServerClient error: %v", arm_err);
  });
  std::thread session([&session_err] {
    session_err = cloud::InitializeSessionManageServiceClient();
    if (!session_err.empty()) log::Errorf("InitializeSessionManageServiceClient error: %v", session_err);
  });
  arm.join();
  session.join();
  if (!arm_err.empty() || !session_err.empty()) Exit(1);

  http::Router router = http::Setup(server.AllowOrigins, TeleControlPlaceholder);

  const std::string addr = Sprintf("%s:%d", server.ServerHost, server.HttpPort);
  log::Infof("[info] start http server listening on %s", addr);
  const std::string err = http::ListenAndServeTLS(addr, server.CertFile, server.KeyFile, std::move(router));
  log::Errorf("[error] start http server error: %v", err);
  Exit(1);
}
