/*
 * Loads the service's two YAML configurations into one process-wide Config: the run configuration
 * from a given path, and the environment file from a default path (overridable by environment
 * variable) or, when that file does not exist, a fallback path. Parse turns YAML text into a
 * record through Decoder, whose overloaded Value and per-type Struct functions walk the nodes and
 * collect every type mismatch. SetConfig is the start-up entry: it logs the loaded configuration,
 * then checks the periods with BadPeriod, and ends the process through Fatalf on any read, parse
 * or period error.
 */
#include "conf/config.h"

#include <sys/stat.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstdlib>

#include "log/format.h"
#include "log/log.h"
#include "util/file.h"

namespace teleop::conf {
namespace {

using util::ErrnoText;
using util::ReadFile;

// The variable's value wins whenever it is set, even when it is empty; only an unset variable
// gives the default path.
std::string PathFromEnv(const char* env, const char* path) {
  const char* value = std::getenv(env);
  return value != nullptr ? value : path;
}

// Decodes YAML nodes into the record, collecting every type error so one
// message lists them all.
class Decoder {
 public:
  // Each entry is one "line N: cannot unmarshal ..." message; Parse joins them under one heading.
  std::vector<std::string> errors;

  // Any scalar is taken as it stands, so an unquoted 8080 given for a text field is kept as the
  // text "8080".
  void Value(const YAML::Node& node, const std::string& where, std::string& out) {
    if (!node.IsScalar()) return Mismatch(node, where, "text");
    out = node.Scalar();
  }

  void Value(const YAML::Node& node, const std::string& where, int64_t& out) {
    // A quoted scalar is text, never a number.
    if (!node.IsScalar() || node.Tag() == "!") return Mismatch(node, where, "integer");
    // as<int64_t> throws for a scalar that is not an integer, such as 1.5 or abc; the field keeps
    // its earlier value and the mismatch is recorded.
    try {
      out = node.as<int64_t>();
    } catch (const YAML::Exception&) {
      Mismatch(node, where, "integer");
    }
  }

  void Value(const YAML::Node& node, const std::string& where, bool& out) {
    // Quoted scalars are refused as for integers; a scalar the library cannot read as a bool is a
    // mismatch that leaves out unchanged.
    if (!node.IsScalar() || node.Tag() == "!") return Mismatch(node, where, "bool");
    try {
      out = node.as<bool>();
    } catch (const YAML::Exception&) {
      Mismatch(node, where, "bool");
    }
  }

  // The list is replaced, not merged, and a null element becomes an empty string, so [a, ~, b]
  // gives three items; an element's error names it like Server.AllowOrigins[1].
  void Value(const YAML::Node& node, const std::string& where, std::vector<std::string>& out) {
    if (!node.IsSequence()) return Mismatch(node, where, "list of texts");
    out.clear();
    for (size_t i = 0; i < node.size(); ++i) {
      std::string item;
      const YAML::Node element = node[i];
      if (!element.IsNull()) Value(element, Sprintf("%s[%d]", where, i), item);
      out.push_back(std::move(item));
    }
  }

  // Every other field type is a record: the node must be a mapping, and the Struct overload for T
  // fills it, so a type without one does not compile.
  template <typename T>
  void Value(const YAML::Node& node, const std::string& where, T& out) {
    if (!node.IsMap()) return Mismatch(node, where, "record");
    Struct(node, where, out);
  }

  // One key of a mapping; absent and null keys leave the field alone.
  template <typename T>
  void Key(const YAML::Node& map, const std::string& where, const char* key, T& out) {
    const YAML::Node node = map[key];
    if (!node.IsDefined() || node.IsNull()) return;
    // Paths join with dots, so HttpPort under Server is reported as Server.HttpPort; at the top
    // level the key stands alone.
    Value(node, where.empty() ? key : where + "." + key, out);
  }

  // Keys not named here are ignored without error, and names must match exactly, case included.
  void Struct(const YAML::Node& n, const std::string& w, ServerConfig& s) {
    Key(n, w, "RunMode", s.RunMode);
    Key(n, w, "LogLevel", s.LogLevel);
    Key(n, w, "ServerHost", s.ServerHost);
    Key(n, w, "HttpPort", s.HttpPort);
    Key(n, w, "CertFile", s.CertFile);
    Key(n, w, "KeyFile", s.KeyFile);
    Key(n, w, "AllowDelay", s.AllowDelay);
    Key(n, w, "CheckStateInterval", s.CheckStateInterval);
    Key(n, w, "HeartBeatSecInterval", s.HeartBeatSecInterval);
    Key(n, w, "SessionHeartbeatInterval", s.SessionHeartbeatInterval);
    Key(n, w, "HeartNotRecvAllow", s.HeartNotRecvAllow);
    Key(n, w, "WsHeartInterval", s.WsHeartInterval);
    Key(n, w, "FeedBackSendInterval", s.FeedBackSendInterval);
    Key(n, w, "OpenForceFeedBack", s.OpenForceFeedBack);
    Key(n, w, "AllowOrigins", s.AllowOrigins);
  }
  void Struct(const YAML::Node& n, const std::string& w, SocketServer& s) {
    Key(n, w, "StreamPort", s.StreamPort);
    Key(n, w, "CallPort", s.CallPort);
    Key(n, w, "ErrTimes", s.ErrTimes);
  }
  void Struct(const YAML::Node& n, const std::string& w, RunConfig& s) {
    Key(n, w, "Server", s.Server);
    Key(n, w, "SocketServer", s.SocketServer);
  }
  void Struct(const YAML::Node& n, const std::string& w, GrpcEndpoint& s) {
    Key(n, w, "Url", s.Url);
    Key(n, w, "IsSecure", s.IsSecure);
  }
  // Addr is itself a record with Url and IsSecure, as Text prints it.
  void Struct(const YAML::Node& n, const std::string& w, Endpoint& s) { Key(n, w, "Addr", s.Addr); }
  void Struct(const YAML::Node& n, const std::string& w, EnvsConfig& s) {
    Key(n, w, "ApiServer", s.ApiServer);
    Key(n, w, "GormServer", s.GormServer);
    Key(n, w, "Tunnel", s.Tunnel);
    Key(n, w, "TunnelOutter", s.TunnelOutter);
    Key(n, w, "SessionServer", s.SessionServer);
  }

 private:
  // The mark's line is zero-based, hence the +1; an empty path means the error is at the
  // document's root.
  void Mismatch(const YAML::Node& node, const std::string& where, const char* type) {
    std::string what;
    if (node.IsScalar()) {
      what = Sprintf("%q", node.Scalar());
    } else if (node.IsSequence()) {
      what = "a list";
    } else {
      what = "a mapping";
    }
    errors.push_back(Sprintf("line %d: cannot unmarshal %s into %s (%s)", node.Mark().line + 1, what, type,
                             where.empty() ? "document" : where));
  }
};

// Returns empty on success, else text starting "yaml:"; a syntax error stops before any decoding,
// while type errors still let every other field decode.
template <typename T>
std::string Parse(std::string_view yaml, T& out) {
  YAML::Node root;
  try {
    root = YAML::Load(std::string(yaml));
  } catch (const YAML::ParserException& e) {
    return Sprintf("yaml: line %d: %s", e.mark.line + 1, e.msg);
  } catch (const YAML::Exception& e) {
    return Sprintf("yaml: %s", e.what());
  }
  Decoder d;
  // An empty or null document decodes nothing and succeeds, leaving out as it was.
  if (root.IsDefined() && !root.IsNull()) d.Value(root, "", out);
  if (d.errors.empty()) return {};
  std::string text = "yaml: unmarshal errors:";
  for (const auto& e : d.errors) text += "\n  " + e;
  return text;
}

// Items are joined by single spaces inside brackets: {"a","b"} gives "[a b]" and an empty list
// gives "[]".
std::string Text(const std::vector<std::string>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) out += (i ? " " : "") + list[i];
  return out + "]";
}

std::string Text(const Endpoint& e) {
  return Sprintf("{Addr:{Url:%s IsSecure:%t}}", e.Addr.Url, e.Addr.IsSecure);
}

}  // namespace

// Created on first use and filled by SetConfig; readers elsewhere expect SetConfig to have run
// first.
Config& Get() {
  static Config config;
  return config;
}

std::string ParseRunConfig(std::string_view yaml, RunConfig& out) { return Parse(yaml, out); }

std::string ParseEnvsConfig(std::string_view yaml, EnvsConfig& out) { return Parse(yaml, out); }

std::string ConfigText(const Config& c) {
  const ServerConfig& s = c.RunConfig.Server;
  const SocketServer& k = c.RunConfig.SocketServer;
  const EnvsConfig& e = c.EnvsConfig;
  return Sprintf(
             "{RunConfig:{Server:{RunMode:%s LogLevel:%s ServerHost:%s HttpPort:%d CertFile:%s KeyFile:%s "
             "AllowDelay:%d CheckStateInterval:%d HeartBeatSecInterval:%d SessionHeartbeatInterval:%d "
             "HeartNotRecvAllow:%d WsHeartInterval:%d FeedBackSendInterval:%d OpenForceFeedBack:%d "
             "AllowOrigins:%s} ",
             s.RunMode, s.LogLevel, s.ServerHost, s.HttpPort, s.CertFile, s.KeyFile, s.AllowDelay,
             s.CheckStateInterval, s.HeartBeatSecInterval, s.SessionHeartbeatInterval, s.HeartNotRecvAllow,
             s.WsHeartInterval, s.FeedBackSendInterval, s.OpenForceFeedBack, Text(s.AllowOrigins)) +
         Sprintf("SocketServer:{StreamPort:%s CallPort:%s ErrTimes:%d}} ", k.StreamPort, k.CallPort,
                 k.ErrTimes) +
         Sprintf("EnvsConfig:{ApiServer:%s GormServer:%s Tunnel:%s TunnelOutter:%s SessionServer:%s}}",
                 Text(e.ApiServer), Text(e.GormServer), Text(e.Tunnel), Text(e.TunnelOutter),
                 Text(e.SessionServer));
}

// Returns the key of the first non-positive period in this array's order, e.g.
// "Server.WsHeartInterval" when it is 0 and the three before it are positive; empty when all pass.
std::string BadPeriod(const ServerConfig& s) {
  const std::pair<const char*, int64_t> periods[] = {
      {"CheckStateInterval", s.CheckStateInterval},
      {"HeartBeatSecInterval", s.HeartBeatSecInterval},
      {"SessionHeartbeatInterval", s.SessionHeartbeatInterval},
      {"WsHeartInterval", s.WsHeartInterval},
  };
  for (const auto& [key, value] : periods) {
    if (value <= 0) return std::string("Server.") + key;
  }
  // The force-feedback sender only runs when it is switched on.
  if (s.OpenForceFeedBack != 0 && s.FeedBackSendInterval <= 0) return "Server.FeedBackSendInterval";
  return {};
}

// Any failure here ends the process through Fatalf, so a return means both files were read and
// parsed and every checked period is positive.
void SetConfig(const std::string& path) {
  log::Infof("Use config file %s", path);
  Config& config = Get();

  std::string data;
  if (std::string err = ReadFile(path, &data); !err.empty()) log::Fatalf("read config file fail :%v", err);
  if (std::string err = ParseRunConfig(data, config.RunConfig); !err.empty()) {
    log::Fatalf("unmarshal config file fail :%v", err);
  }

  // Only a file that does not exist falls back; any other failure of the
  // look-up keeps the first path and shows up when it is read.
  std::string envs_path = PathFromEnv(kTestEnvsConfigEnv, kEnvsConfigPath);
  struct stat st;
  if (::stat(envs_path.c_str(), &st) != 0 && errno == ENOENT) {
    log::Errorf("envs config file is not exist, use default envs config TEST :%v",
                Sprintf("stat %s: %s", envs_path, ErrnoText(ENOENT)));
    envs_path = PathFromEnv(kTestEnvsFallbackEnv, kEnvsConfigFallbackPath);
  }
  std::string envs;
  if (std::string err = ReadFile(envs_path, &envs); !err.empty()) {
    log::Fatalf("read envs config file fail :%v", err);
  }
  if (std::string err = ParseEnvsConfig(envs, config.EnvsConfig); !err.empty()) {
    log::Fatalf("unmarshal envs config file fail :%v", err);
  }

  // Logged before the period check, so a configuration rejected for a bad period still appears in
  // the log.
  log::Infof("config: %s", ConfigText(config));

  const ServerConfig& server = config.RunConfig.Server;
  if (std::string key = BadPeriod(server); !key.empty()) {
    log::Fatalf("config %s must be greater than 0", key);
  }
}

}  // namespace teleop::conf
