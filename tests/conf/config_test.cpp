/*
 * Tests that ParseRunConfig and ParseEnvsConfig fill fields only from keys that match letter for
 * letter, and leave absent or null keys at their zero values. They also check that type mismatches
 * produce errors naming the key path, that BadPeriod reports the first period key that is not
 * positive, and the brace-and-space layout of ConfigText.
 */
#include "conf/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace teleop::conf {
namespace {

using ::testing::HasSubstr;

// Keys match case-sensitively, so httpport does not override HttpPort; it is ignored like Unknown.
TEST(ConfigTest, RunConfigKeysLetterForLetter) {
  RunConfig rc;
  const std::string yaml = R"(
Server:
  RunMode: release
  LogLevel: DEBUG
  ServerHost: ""
  HttpPort: 8443
  CertFile: a.pem
  KeyFile: a.key
  AllowDelay: 200
  CheckStateInterval: 100
  HeartBeatSecInterval: 1
  SessionHeartbeatInterval: 5
  HeartNotRecvAllow: 6
  WsHeartInterval: 30
  FeedBackSendInterval: 20
  OpenForceFeedBack: 1
  AllowOrigins: [https://a.example.com, "wss://b.example.com"]
  httpport: 1          # letter case counts: another key, ignored
  Unknown: {x: 1}
SocketServer:
  StreamPort: 127.0.0.1:9001
  CallPort: 127.0.0.1:9002
  ErrTimes: 5
)";
  ASSERT_EQ(ParseRunConfig(yaml, rc), "");
  const ServerConfig& s = rc.Server;
  EXPECT_EQ(s.RunMode, "release");
  EXPECT_EQ(s.LogLevel, "DEBUG");
  EXPECT_EQ(s.ServerHost, "");
  EXPECT_EQ(s.HttpPort, 8443);
  EXPECT_EQ(s.CertFile, "a.pem");
  EXPECT_EQ(s.KeyFile, "a.key");
  EXPECT_EQ(s.AllowDelay, 200);
  EXPECT_EQ(s.CheckStateInterval, 100);
  EXPECT_EQ(s.HeartBeatSecInterval, 1);
  EXPECT_EQ(s.SessionHeartbeatInterval, 5);
  EXPECT_EQ(s.HeartNotRecvAllow, 6);
  EXPECT_EQ(s.WsHeartInterval, 30);
  EXPECT_EQ(s.FeedBackSendInterval, 20);
  EXPECT_EQ(s.OpenForceFeedBack, 1);
  EXPECT_EQ(s.AllowOrigins, (std::vector<std::string>{"https://a.example.com", "wss://b.example.com"}));
  EXPECT_EQ(rc.SocketServer.StreamPort, "127.0.0.1:9001");
  EXPECT_EQ(rc.SocketServer.CallPort, "127.0.0.1:9002");
  EXPECT_EQ(rc.SocketServer.ErrTimes, 5);
}

TEST(ConfigTest, AbsentAndNullKeysStayZero) {
  RunConfig rc;
  // An empty value (RunMode:) and a null mapping (SocketServer: ~) both leave the fields at their
  // defaults without error.
  ASSERT_EQ(ParseRunConfig("Server:\n  HttpPort: 1\n  RunMode:\nSocketServer: ~\n", rc), "");
  EXPECT_EQ(rc.Server.HttpPort, 1);
  EXPECT_EQ(rc.Server.RunMode, "");
  EXPECT_EQ(rc.Server.WsHeartInterval, 0);
  EXPECT_TRUE(rc.Server.AllowOrigins.empty());
  EXPECT_EQ(rc.SocketServer.ErrTimes, 0);
  RunConfig empty;
  EXPECT_EQ(ParseRunConfig("", empty), "");
  EXPECT_EQ(ParseRunConfig("# only a comment\n", empty), "");
}

TEST(ConfigTest, EnvsConfig) {
  EnvsConfig ec;
  const std::string yaml = R"(
ApiServer: {Addr: {Url: "api:1", IsSecure: true}}
TunnelOutter:
  Addr:
    Url: tunnel.example.com:443
    IsSecure: true
SessionServer:
  Addr:
    Url: session:2
TunnelOuter: {Addr: {Url: wrong}}
)";
  ASSERT_EQ(ParseEnvsConfig(yaml, ec), "");
  EXPECT_EQ(ec.ApiServer.Addr.Url, "api:1");
  EXPECT_TRUE(ec.ApiServer.Addr.IsSecure);
  EXPECT_EQ(ec.TunnelOutter.Addr.Url, "tunnel.example.com:443");
  EXPECT_TRUE(ec.TunnelOutter.Addr.IsSecure);
  EXPECT_EQ(ec.SessionServer.Addr.Url, "session:2");
  EXPECT_FALSE(ec.SessionServer.Addr.IsSecure);
  // The key TunnelOuter matches no field, so it fills neither TunnelOutter nor Tunnel.
  EXPECT_EQ(ec.Tunnel.Addr.Url, "");
}

TEST(ConfigTest, MalformedOrWrongTypeIsAnError) {
  // A quoted number and 1.5 are not accepted as integers. A scalar is not accepted where a list is
  // expected. List errors name the index, a top-level list fails as the whole document, and a tab
  // in the indentation is a YAML syntax error.
  const std::pair<const char*, const char*> cases[] = {
      {"Server:\n  HttpPort: abc\n", "line 2: cannot unmarshal \"abc\" into integer (Server.HttpPort)"},
      {"Server:\n  HttpPort: \"8443\"\n", "Server.HttpPort"},
      {"Server:\n  HttpPort: 1.5\n", "Server.HttpPort"},
      {"Server:\n  RunMode: [a]\n", "cannot unmarshal a list into text (Server.RunMode)"},
      {"Server:\n  AllowOrigins: https://a.example.com\n", "Server.AllowOrigins"},
      {"Server:\n  AllowOrigins: [{a: 1}]\n", "Server.AllowOrigins[0]"},
      {"Server: 5\n", "into record (Server)"},
      {"- a\n- b\n", "into record (document)"},
      {"Server:\n  HttpPort: [1\n", "yaml: line"},
      {"Server:\n\tHttpPort: 1\n", "yaml: line"},
  };
  for (const auto& [yaml, want] : cases) {
    RunConfig rc;
    EXPECT_THAT(ParseRunConfig(yaml, rc), HasSubstr(want)) << yaml;
  }
  EnvsConfig ec;
  EXPECT_THAT(ParseEnvsConfig("TunnelOutter: {Addr: {IsSecure: maybe}}\n", ec),
              HasSubstr("TunnelOutter.Addr.IsSecure"));
}

TEST(ConfigTest, BadPeriod) {
  ServerConfig good;
  good.CheckStateInterval = 100;
  good.HeartBeatSecInterval = 1;
  good.SessionHeartbeatInterval = 5;
  good.WsHeartInterval = 30;
  EXPECT_EQ(BadPeriod(good), "");  // force feedback off: its period is not needed

  struct Case {
    const char* name;
    void (*change)(ServerConfig&);
    const char* key;
  };
  // Each case makes one change to good, then expects the name of the offending key, or an empty
  // string. Zero and negative periods both fail. Any nonzero OpenForceFeedBack, such as 2, turns
  // on the need for FeedBackSendInterval, which good leaves at 0.
  const Case cases[] = {
      {"check state", [](ServerConfig& s) { s.CheckStateInterval = 0; }, "Server.CheckStateInterval"},
      {"heartbeat", [](ServerConfig& s) { s.HeartBeatSecInterval = -1; }, "Server.HeartBeatSecInterval"},
      {"session heartbeat", [](ServerConfig& s) { s.SessionHeartbeatInterval = 0; },
       "Server.SessionHeartbeatInterval"},
      {"websocket", [](ServerConfig& s) { s.WsHeartInterval = 0; }, "Server.WsHeartInterval"},
      {"feedback on", [](ServerConfig& s) { s.OpenForceFeedBack = 2; }, "Server.FeedBackSendInterval"},
      {"feedback on with period",
       [](ServerConfig& s) { s.OpenForceFeedBack = 1, s.FeedBackSendInterval = 20; }, ""},
  };
  for (const Case& tc : cases) {
    ServerConfig s = good;
    tc.change(s);
    EXPECT_EQ(BadPeriod(s), tc.key) << tc.name;
  }
}

TEST(ConfigTest, ConfigTextShowsEveryValue) {
  Config c;
  c.RunConfig.Server.RunMode = "test";
  c.RunConfig.Server.HttpPort = 8443;
  c.RunConfig.Server.AllowOrigins = {"https://a", "https://b"};
  c.RunConfig.SocketServer.CallPort = "h:2";
  c.EnvsConfig.SessionServer.Addr = {"s:1", true};
  const std::string text = ConfigText(c);
  // ConfigText writes each record as {Key:value ...}, with empty values left blank and lists
  // written as space-separated items in brackets.
  EXPECT_THAT(text, HasSubstr("{RunConfig:{Server:{RunMode:test LogLevel: ServerHost: HttpPort:8443 "));
  EXPECT_THAT(text, HasSubstr("AllowOrigins:[https://a https://b]}"));
  EXPECT_THAT(text, HasSubstr("SocketServer:{StreamPort: CallPort:h:2 ErrTimes:0}}"));
  EXPECT_THAT(text, HasSubstr("SessionServer:{Addr:{Url:s:1 IsSecure:true}}}}"));
}

}  // namespace
}  // namespace teleop::conf
