// Runs the built service binary and checks its start-up: exit statuses, the
// log entries on standard error, and a real request once it serves.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "app/child_process.h"
#include "http/tls_client.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// The service under test.
class Child : public teleop::testing::ChildProcess {
 public:
  // Runs the binary whose path TELEOP_BIN gives, with the given directory as its working
  // directory.
  Child(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
        const fs::path& cwd)
      : ChildProcess(TELEOP_BIN, args, env, cwd.string()) {}
};

// One numbered line of the process-wide logger ("%s %d [%s] %s %v:%v\n"); a
// message may run over several lines.
struct Entry {
  // The running number printed after the time, which the failure table expects to count up from 1.
  int number = 0;
  std::string level;
  std::string message;
  std::string file;
  int line = 0;
};

// A line that matches the time, number and level prefix starts an entry, and other lines continue
// the last entry. Lines before the first entry, or starting with "time=" or "panic: ", are left
// out. The source location is split off the end of each message afterwards.
std::vector<Entry> Entries(const std::string& err) {
  static const std::regex start(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d{1,9})? (\d+) \[([A-Z]+)\] (.*)$)");
  static const std::regex location(R"(^([\s\S]*) (\S+):(\d+)$)");
  std::vector<Entry> entries;
  std::vector<std::string> raw;  // the text after "[LEVEL] " of each entry
  std::istringstream in(err);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_match(line, m, start)) {
      // Group 2 is the number and group 3 the level; group 1 is only the optional fraction of a
      // second.
      entries.push_back({std::stoi(m[2]), m[3], {}, {}, 0});
      raw.push_back(m[4]);
    } else if (!entries.empty() && !line.starts_with("time=") && !line.starts_with("panic: ")) {
      // A continuation keeps its line break, so a two-line message reads "first\nsecond".
      raw.back() += "\n" + line;
    }
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    std::smatch m;
    if (std::regex_match(raw[i], m, location)) {
      entries[i].message = m[1];
      entries[i].file = m[2];
      entries[i].line = std::stoi(m[3]);
    } else {
      // Without a trailing file:line the whole text is the message, and file and line stay empty
      // and 0.
      entries[i].message = raw[i];
    }
  }
  return entries;
}

using Lines = std::vector<std::pair<std::string, std::string>>;

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters with a unique suffix in place and creates the
    // directory.
    char tmpl[] = "/tmp/teleop-startup-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The environment file starts present; only cases that need the fallback path write it.
    envs_ = dir_ / "domain-name.yaml";
    fallback_ = dir_ / "envs-config.yaml";
    Write(envs_, kEnvs);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // Parent directories are made first, so a path like conf/config.yaml can be written into a
    // fresh directory.
    std::ofstream(path) << text;
  }

  // The run configuration: every key with a usable value, the certificate
  // missing (so serving fails at once), then the changes; "-" drops a key.
  std::string RunYaml(const Lines& changes = {}) const {
    Lines server = {
        {"RunMode", "release"},
        {"LogLevel", "info"},
        {"ServerHost", "127.0.0.1"},
        {"HttpPort", "0"},
        {"CertFile", (dir_ / "missing.pem").string()},
        {"KeyFile", (dir_ / "missing.key").string()},
        {"AllowDelay", "200"},
        {"CheckStateInterval", "100"},
        {"HeartBeatSecInterval", "1"},
        {"SessionHeartbeatInterval", "5"},
        {"HeartNotRecvAllow", "5"},
        {"WsHeartInterval", "30"},
        {"FeedBackSendInterval", "20"},
        {"OpenForceFeedBack", "0"},
        {"AllowOrigins", "[https://admin.example.com, https://localhost:8080]"},
    };
    // A change only replaces the value of a key already in the list, keeping the order; an unknown
    // key is ignored.
    for (const auto& [key, value] : changes) {
      for (auto& kv : server) {
        if (kv.first == key) kv.second = value;
      }
    }
    std::string yaml = "Server:\n";
    for (const auto& [key, value] : server) {
      // A key set to "-" is left out of the YAML entirely, which is how a case makes a key absent.
      if (value != "-") yaml += "  " + key + ": " + value + "\n";
    }
    return yaml + "SocketServer:\n  StreamPort: 127.0.0.1:9001\n  CallPort: 127.0.0.1:9002\n  ErrTimes: 5\n";
  }

  // Both are TELEOP_TEST_ variables, so ChildProcess strips any inherited copies and only these
  // reach the service.
  std::map<std::string, std::string> Env() const {
    return {{"TELEOP_TEST_ENVS_CONFIG", envs_.string()}, {"TELEOP_TEST_ENVS_FALLBACK", fallback_.string()}};
  }

  // The default environment file, with a plain tunnel address and a secure session server address.
  static constexpr const char* kEnvs =
      "TunnelOutter:\n  Addr:\n    Url: 127.0.0.1:1\n    IsSecure: false\n"
      "SessionServer:\n  Addr:\n    Url: 127.0.0.1:2\n    IsSecure: true\n";

  fs::path dir_, envs_, fallback_;
};

// Flattens entries into "[LEVEL] message" lines, so a test can search for a substring without
// depending on order or count.
std::string Joined(const std::vector<Entry>& entries) {
  std::string out;
  for (const auto& e : entries) out += "[" + e.level + "] " + e.message + "\n";
  return out;
}

TEST_F(StartupTest, CommandLineErrors) {
  // Each bad command line must exit with status 2, print its error first and the usage of -c after
  // it, and write no numbered entry.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-x"}, "flag provided but not defined: -x\n"},
      {{"-c"}, "flag needs an argument: -c\n"},
      {{"--config=a"}, "flag provided but not defined: -config\n"},
  };
  for (const auto& [args, error] : cases) {
    Child child(args, Env(), dir_);
    // args[0] names the failing case in the message.
    EXPECT_EQ(child.Wait(20s), 2) << args[0];
    const std::string err = child.Err();
    EXPECT_THAT(err, ::testing::StartsWith(error));
    EXPECT_THAT(err, HasSubstr("  -c file\n    \tset configuration file (default \"./conf/config.yaml\")\n"));
    EXPECT_TRUE(Entries(err).empty());
  }
}

// Each case writes its files, runs the binary and compares the exit status and every numbered
// entry in order; a wanted message starting with "*" is compared as a prefix.
TEST_F(StartupTest, FailureTable) {
  const std::string run = (dir_ / "run.yaml").string();
  const std::string missing_cert = (dir_ / "missing.pem").string();
  const std::string stat_error = "stat " + envs_.string() + ": no such file or directory";
  struct Case {
    const char* name;
    std::function<void()> prepare;  // writes the files of the case
    std::vector<std::string> args;
    int status;
    Lines entries;        // level and message of every numbered entry, in order ("*" ends with a prefix)
    std::string stderr_;  // further text expected on standard error
  };
  // Only the start of the configuration dump is checked.
  const std::string config_entry = "*config: {RunConfig:{Server:{RunMode:";
  // The last two entries of a run that gets as far as serving: it announces the listener, then
  // fails to open the missing certificate.
  const Lines served = {
      {"INFO", "[info] start http server listening on 127.0.0.1:0"},
      {"ERROR", "[error] start http server error: open " + missing_cert + ": no such file or directory"}};
  auto with = [](Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"run configuration missing (default path)",
       [] {},
       {},
       1,
       {{"INFO", "Use config file ./conf/config.yaml"},
        {"FATAL", "read config file fail :open ./conf/config.yaml: no such file or directory"}},
       ""},
      {"default path read from the working directory",
       [&] { Write(dir_ / "conf/config.yaml", RunYaml()); },
       {},
       1,
       with({{"INFO", "Use config file ./conf/config.yaml"}, {"INFO", config_entry}}, served),
       ""},
      {"run configuration unreadable",
       [&] { fs::create_directory(run); },
       {"-c", run},
       1,
       {{"INFO", "Use config file " + run},
        {"FATAL", "read config file fail :read " + run + ": is a directory"}},
       ""},
      {"run configuration malformed",
       [&] { Write(run, "Server:\n  HttpPort: [1\n"); },
       {"-c", run},
       1,
       {{"INFO", "Use config file " + run}, {"FATAL", "*unmarshal config file fail :yaml: line "}},
       ""},
      {"value of the wrong type",
       [&] {
         Write(run, RunYaml({{"HttpPort", "abc"}}));
       },
       {"-c", run},
       1,
       // The parser's error is a value of the entry: its line end is escaped.
       {{"INFO", "Use config file " + run},
        {"FATAL",
         "unmarshal config file fail :yaml: unmarshal errors:\\n  line 5: cannot unmarshal \"abc\" into "
         "integer (Server.HttpPort)"}},
       ""},
      {"environment file at the fallback",
       [&] {
         Write(run, RunYaml());
         // With the primary path gone, the copy at the fallback path is read, after an error entry
         // about the primary path.
         fs::rename(envs_, fallback_);
       },
       {"-c", run},
       1,
       with({{"INFO", "Use config file " + run},
             {"ERROR", "envs config file is not exist, use default envs config TEST :" + stat_error},
             {"INFO", config_entry}},
            served),
       ""},
      {"environment file missing at both paths",
       [&] {
         Write(run, RunYaml());
         // With no fallback file either, the error about the primary path comes before the fatal
         // one about the fallback.
         fs::remove(envs_);
       },
       {"-c", run},
       1,
       {{"INFO", "Use config file " + run},
        {"ERROR", "envs config file is not exist, use default envs config TEST :" + stat_error},
        {"FATAL", "read envs config file fail :open " + fallback_.string() + ": no such file or directory"}},
       ""},
      {"environment file unreadable: no fallback",
       [&] {
         Write(run, RunYaml());
         Write(fallback_, kEnvs);
         fs::remove(envs_);
         // A directory at the primary path exists but cannot be read, and the fallback written
         // above is not tried.
         fs::create_directory(envs_);
       },
       {"-c", run},
       1,
       {{"INFO", "Use config file " + run},
        {"FATAL", "read envs config file fail :read " + envs_.string() + ": is a directory"}},
       ""},
      {"environment file malformed",
       [&] {
         Write(run, RunYaml());
         Write(envs_, "TunnelOutter: {Addr: [\n");
       },
       {"-c", run},
       1,
       {{"INFO", "Use config file " + run}, {"FATAL", "*unmarshal envs config file fail :yaml: line "}},
       ""},
      {"unknown router mode",
       [&] {
         // The expected panic lists only lower-case modes, so "Debug" ends the process with status
         // 2 after the configuration dump.
         Write(run, RunYaml({{"RunMode", "Debug"}}));
       },
       {"-c", run},
       2,
       {{"INFO", "Use config file " + run}, {"INFO", config_entry}},
       "panic: router mode unknown: Debug (available mode: debug release test)\n"},
      {"certificate missing",
       [&] { Write(run, RunYaml()); },
       {"-c", run},
       1,
       with({{"INFO", "Use config file " + run}, {"INFO", config_entry}}, served),
       ""},
      {"empty AllowOrigins",
       [&] {
         // An empty list and an absent key (next case) give the same panic.
         Write(run, RunYaml({{"AllowOrigins", "[]"}}));
       },
       {"-c", run},
       2,
       {{"INFO", "Use config file " + run}, {"INFO", config_entry}},
       "panic: cross-origin settings: AllowOrigins is empty"},
      {"AllowOrigins absent",
       [&] {
         Write(run, RunYaml({{"AllowOrigins", "-"}}));
       },
       {"-c", run},
       2,
       {{"INFO", "Use config file " + run}, {"INFO", config_entry}},
       "panic: cross-origin settings: AllowOrigins is empty"},
      {"AllowOrigins entry without scheme",
       [&] {
         // One entry without a scheme fails the whole list, even with a valid entry before it.
         Write(run, RunYaml({{"AllowOrigins", "[https://a.example.com, admin.example.com]"}}));
       },
       {"-c", run},
       2,
       {{"INFO", "Use config file " + run}, {"INFO", config_entry}},
       "panic: bad origin \"admin.example.com\" in AllowOrigins"},
      {"zero period",
       [&] {
         // Periods must be greater than 0; zero or negative values end the run with status 1
         // before serving.
         Write(run, RunYaml({{"WsHeartInterval", "0"}}));
       },
       {"-c", run},
       1,
       {{"INFO", "Use config file " + run},
        {"INFO", config_entry},
        {"FATAL", "config Server.WsHeartInterval must be greater than 0"}},
       ""},
      {"negative period",
       [&] {
         Write(run, RunYaml({{"CheckStateInterval", "-5"}}));
       },
       {"-c", run},
       1,
       {{"INFO", "Use config file " + run},
        {"INFO", config_entry},
        {"FATAL", "config Server.CheckStateInterval must be greater than 0"}},
       ""},
      {"feedback period while feedback is on",
       [&] {
         // FeedBackSendInterval is checked only while OpenForceFeedBack is 1; the next case shows
         // that 0 passes with feedback off.
         Write(run, RunYaml({{"OpenForceFeedBack", "1"}, {"FeedBackSendInterval", "0"}}));
       },
       {"-c", run},
       1,
       {{"INFO", "Use config file " + run},
        {"INFO", config_entry},
        {"FATAL", "config Server.FeedBackSendInterval must be greater than 0"}},
       ""},
      {"feedback period unused while feedback is off",
       [&] {
         Write(run, RunYaml({{"FeedBackSendInterval", "0"}}));
       },
       {"-c", run},
       1,
       with({{"INFO", "Use config file " + run}, {"INFO", config_entry}}, served),
       ""},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Each case starts from an empty directory holding only the default environment file, so files
    // from an earlier case cannot leak into it.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Write(envs_, kEnvs);
    tc.prepare();
    Child child(tc.args, Env(), dir_);
    // A child still running after 30 seconds makes Wait return -1, which fails the check.
    EXPECT_EQ(child.Wait(30s), tc.status);
    const std::string err = child.Err();
    const std::vector<Entry> entries = Entries(err);
    // A count mismatch stops the test here, so the indexed comparisons below never read past
    // either list; standard error is printed for diagnosis.
    ASSERT_EQ(entries.size(), tc.entries.size()) << err;
    for (size_t i = 0; i < entries.size(); ++i) {
      // Entry numbers must run 1, 2, 3 with no gaps.
      EXPECT_EQ(entries[i].number, static_cast<int>(i + 1));
      EXPECT_EQ(entries[i].level, tc.entries[i].first);
      const std::string& want = tc.entries[i].second;
      if (want.starts_with("*")) {
        EXPECT_THAT(entries[i].message, ::testing::StartsWith(want.substr(1)));
      } else {
        EXPECT_EQ(entries[i].message, want);
      }
    }
    // Checked as a substring, since panic text is not a numbered entry.
    if (!tc.stderr_.empty()) {
      EXPECT_THAT(err, HasSubstr(tc.stderr_));
    }
  }
}

TEST_F(StartupTest, LogLineFormat) {
  // The default configuration reaches serving and fails on the missing certificate, which gives
  // four entries.
  Write(dir_ / "run.yaml", RunYaml());
  Child child({"-c", (dir_ / "run.yaml").string()}, Env(), dir_);
  ASSERT_EQ(child.Wait(30s), 1);
  const std::string err = child.Err();
  // "%s %d [%s] %s %v:%v\n": local time with the fraction's trailing zeros
  // dropped, the running number, level, message, source file and line.
  const std::regex line(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d{0,8}[1-9])? 1 \[INFO\] Use config file \S+/run\.yaml \S+/conf/config\.cpp:\d+)");
  // Only the first line of standard error is matched, and it must be entry 1.
  EXPECT_TRUE(std::regex_match(err.substr(0, err.find('\n')), line)) << err;
  const std::vector<Entry> entries = Entries(err);
  ASSERT_EQ(entries.size(), 4u) << err;
  // The fourth entry, the serving error, must carry a source location in app/main.cpp.
  EXPECT_THAT(entries[3].file, ::testing::EndsWith("app/main.cpp"));
  EXPECT_GT(entries[3].line, 0);
}

TEST_F(StartupTest, CloudClientFailuresEndTheProcess) {
  const std::string run = (dir_ / "run.yaml").string();
  Write(run, RunYaml());
  // Unlike kEnvs, both cloud addresses are secure here, so both client initializations depend on
  // the CA bundle.
  Write(envs_,
        "TunnelOutter:\n  Addr:\n    Url: 127.0.0.1:1\n    IsSecure: true\n"
        "SessionServer:\n  Addr:\n    Url: 127.0.0.1:2\n    IsSecure: true\n");
  std::map<std::string, std::string> env = Env();
  env["TELEOP_TEST_CA_BUNDLE"] = (dir_ / "no-ca.pem").string();  // neither client gets its roots
  Child child({"-c", run}, env, dir_);
  EXPECT_EQ(child.Wait(30s), 1);
  const std::string text = Joined(Entries(child.Err()));
  EXPECT_THAT(text, HasSubstr("[ERROR] InitArmControlStreamServerClient error: "));
  EXPECT_THAT(text, HasSubstr("[ERROR] InitializeSessionManageServiceClient error: "));
  // Both client failures are logged, and the process exits before the HTTP server starts.
  EXPECT_THAT(text, ::testing::Not(HasSubstr("start http server")));
}

TEST_F(StartupTest, ServesTheRouteWithItsCertificate) {
  const std::string certs = teleop::testing::CertDir();
  const std::string run = (dir_ / "run.yaml").string();
  // Empty host: every address; empty mode: debug.
  Write(run, RunYaml({{"RunMode", "\"\""},
                      {"ServerHost", "\"\""},
                      {"LogLevel", "Debug"},
                      {"HttpPort", "0"},
                      {"CertFile", certs + "/server.pem"},
                      {"KeyFile", certs + "/server.key"}}));
  // The trailing "ignored" and "-x" must not stop the service from serving, unlike a leading "-x"
  // in CommandLineErrors.
  Child child({"-c", run, "ignored", "-x"}, Env(), dir_);
  ASSERT_TRUE(child.WaitForErr("start http server listening on :0", 30s)) << child.Err();
  // Port 0: the system picks the port; the listener comes up just after the entry.
  const int port = child.WaitForListeningPort(5s);
  ASSERT_NE(port, 0) << child.Err();
  // An unknown path gives 404, and the request also produces the access log line waited for below.
  EXPECT_EQ(teleop::testing::Request(port, "GET", "/nothing").status, 404);

  teleop::testing::Response hs;
  std::string err;
  auto ws = teleop::testing::WsClient::Dial(port, "/ws/v1/stream/tele_control?robot_id=r&userId=u",
                                            {{"Origin", "https://admin.example.com"}}, true, &hs, &err);
  ASSERT_NE(ws, nullptr) << err;
  // 101 shows that the upgrade with an allowed Origin succeeded.
  EXPECT_EQ(hs.status, 101);
  std::string data;
  // The session finds no driver (none is configured), says so and ends.
  ASSERT_EQ(ws->Read(&data), "");
  EXPECT_THAT(data, HasSubstr(R"("error_code":"101300024")"));
  // A second read fails once the session has closed the connection.
  EXPECT_NE(ws->Read(&data), "");

  // Waits for the access log line of the 404 request before killing, so that the line is in Err
  // afterwards.
  ASSERT_TRUE(child.WaitForErr("path=/nothing", 10s));
  // Kill reaps the child and joins the readers, so Out and Err are complete from here on.
  child.Kill();
  // Debug router mode: the route is listed on standard output.
  EXPECT_THAT(child.Out(), HasSubstr("GET    /ws/v1/stream/tele_control"));
  // The request is logged at warning level, with the client address first in the message.
  EXPECT_THAT(child.Err(), HasSubstr(" level=warning msg=\"127.0.0.1 - "));
}

}  // namespace
