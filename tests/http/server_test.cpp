// The real HTTPS server on loopback, talked to with a TLS client that checks
// the test CA.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <thread>

#include "http/context.h"
#include "http/request.h"
#include "http/response.h"
#include "http/router.h"
#include "http/server.h"
#include "http/tls_client.h"
#include "log/log.h"

namespace teleop::http {
namespace {

using ::testing::HasSubstr;
using testing::Headers;
using testing::Response;
using namespace std::chrono_literals;

// Listed twice in the origin list given to Setup; the CORS cases still expect a single
// Access-Control-Allow-Origin and a single Vary for it.
constexpr const char* kAllowed = "https://admin.example.com";
// Becomes ServerLimits::handshake_timeout; the silent-peer test expects the drop to come no
// earlier than 50ms before this.
constexpr auto kHandshakeDeadline = 500ms;

// Guards current_handler, which tests replace while server threads read it for each request.
std::mutex handler_mu;
Handler current_handler;
// Guards both line vectors: the logger outputs installed in Port() append from server threads, and
// tests read copies.
std::mutex log_mu;
std::vector<std::string> access_lines;
std::vector<std::string> log_lines;

// Requests that have already copied the old handler finish with it; only later requests see the
// new one.
void SetHandler(Handler h) {
  std::lock_guard<std::mutex> lock(handler_mu);
  current_handler = std::move(h);
}

// Returns a copy, so callers can compare sizes and search lines without holding log_mu while the
// server keeps appending.
std::vector<std::string> AccessLines() {
  std::lock_guard<std::mutex> lock(log_mu);
  return access_lines;
}

std::vector<std::string> LogLines() {
  std::lock_guard<std::mutex> lock(log_mu);
  return log_lines;
}

// One server per test process, alive until the process ends.
int Port() {
  // Initialised once, under the language's guarantee for function-local statics. If Listen fails
  // the throw leaves port uninitialised, so the next Port() call runs this lambda again.
  static const int port = [] {
    SetMode("test");
    // Every general log line lands in log_lines; EnvelopeBytesAndErrorEntry counts these to check
    // that an error entry was or was not written.
    log::GetLogger().SetOutput([](std::string_view line) {
      std::lock_guard<std::mutex> lock(log_mu);
      log_lines.emplace_back(line);
    });
    Router router =
        Setup({kAllowed, "wss://tool.example.com", "https://Upper.Example.com ", kAllowed}, [](Context& c) {
          // The handler is copied under the lock and called outside it, so a handler that blocks
          // in a websocket Read does not hold handler_mu and stall SetHandler on the test thread.
          Handler h;
          {
            std::lock_guard<std::mutex> lock(handler_mu);
            h = current_handler;
          }
          // An empty Handler is skipped rather than called.
          if (h) h(c);
        });
    // Access entries go to their own vector, apart from the general log, so each test can count
    // them separately.
    router.AccessLogger().SetOutput([](std::string_view line) {
      std::lock_guard<std::mutex> lock(log_mu);
      access_lines.emplace_back(line);
    });
    // Only the handshake timeout differs from the default limits.
    ServerLimits limits;
    limits.handshake_timeout = kHandshakeDeadline;
    // Heap-allocated and never deleted, so the detached Serve thread can keep using the pointer
    // for the rest of the process.
    auto* server = new Server(std::move(router), limits);
    const std::string dir = testing::CertDir();
    // Port 0 lets the kernel choose a free port; server->Port() then reports the one it bound.
    const std::string err = server->Listen("127.0.0.1:0", dir + "/server.pem", dir + "/server.key");
    if (!err.empty()) throw std::runtime_error(err);
    // Listen has already bound the port before Serve starts, so the port returned below is valid
    // at once.
    std::thread([server] { server->Serve(); }).detach();
    return server->Port();
  }();
  return port;
}

// host:port of this server, used to build its own origin in both schemes.
std::string OwnHost() { return "127.0.0.1:" + std::to_string(Port()); }

// A handler that answers "reached" so tests can tell it ran.
void Reached(Context& c) { MakeJsonResp(c, 200, "reached"); }
// The exact bytes Reached produces: key order code, msg, data, with msg a fixed text for code 200.
constexpr const char* kReachedBody = R"({"code":200,"msg":"成功","data":"reached"})";

TEST(ServerTest, CrossOriginMatrix) {
  SetHandler(Reached);
  struct Case {
    const char* name;
    const char* method;
    std::string origin;  // empty: no Origin header
    int status;
    // Whether the handler ran, seen as kReachedBody in the answer; refused requests have an empty
    // body.
    bool reached;
    // Whether Allow-Origin, Allow-Credentials and Vary are expected; otherwise neither CORS header
    // may appear at all.
    bool cors_headers;
  };
  // The server's own origin passes in either scheme without CORS headers. A foreign origin gets
  // 403 before the handler, preflight included. Matching is exact against the stored entries, so
  // the capitalised forms are refused.
  const Case cases[] = {
      {"no origin", "GET", "", 200, true, false},
      {"own https origin", "GET", "https://" + OwnHost(), 200, true, false},
      {"own http origin", "GET", "http://" + OwnHost(), 200, true, false},
      {"foreign origin", "GET", "https://evil.example.com", 403, false, false},
      {"foreign preflight", "OPTIONS", "https://evil.example.com", 403, false, false},
      {"allowed origin", "GET", kAllowed, 200, true, true},
      {"allowed origin in capitals", "GET", "https://ADMIN.example.com", 403, false, false},
      {"entry kept in lower case", "GET", "https://upper.example.com", 200, true, true},
      {"entry as written in capitals", "GET", "https://Upper.Example.com", 403, false, false},
      {"websocket scheme entry", "GET", "wss://tool.example.com", 200, true, true},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Headers headers;
    if (!tc.origin.empty()) headers.emplace_back("Origin", tc.origin);
    // The robot_id query does not affect routing; the same path is used for every case.
    const Response r = testing::Request(Port(), tc.method, "/ws/v1/stream/tele_control?robot_id=1", headers);
    EXPECT_EQ(r.status, tc.status);
    EXPECT_EQ(r.body, tc.reached ? kReachedBody : "");
    if (tc.cors_headers) {
      EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), tc.origin);
      EXPECT_EQ(r.Header("Access-Control-Allow-Credentials"), "true");
      EXPECT_EQ(r.Header("Vary"), "Origin");
      // One Vary even though kAllowed appears twice in the list.
      EXPECT_EQ(r.Count("Vary"), 1);
    } else {
      EXPECT_EQ(r.Count("Access-Control-Allow-Origin"), 0);
      EXPECT_EQ(r.Count("Access-Control-Allow-Credentials"), 0);
    }
  }
}

TEST(ServerTest, PreflightAnswersWithExactlyTheListedHeaders) {
  std::atomic<bool> reached{false};
  SetHandler([&](Context&) { reached = true; });
  // An OPTIONS request from an allowed origin with Access-Control-Request-Method is answered 204
  // by the CORS layer; the handler must not run.
  const Response r = testing::Request(Port(), "OPTIONS", "/ws/v1/stream/tele_control",
                                      {{"Origin", kAllowed}, {"Access-Control-Request-Method", "GET"}});
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.body, "");
  EXPECT_FALSE(reached);
  // Date and Connection are left out of the comparison. A multiset compares every other name and
  // value pair, so the three separate Vary lines must all be present and any extra header fails
  // the test.
  std::multiset<std::pair<std::string, std::string>> got;
  for (const auto& h : r.headers) {
    if (h.first != "Date" && h.first != "Connection") got.insert(h);
  }
  const std::multiset<std::pair<std::string, std::string>> want = {
      {"Access-Control-Allow-Credentials", "true"},
      {"Access-Control-Allow-Methods", "GET,POST,PUT,PATCH,DELETE,HEAD,OPTIONS"},
      {"Access-Control-Allow-Headers",
       "Origin,Content-Length,Content-Type,Authorization,Accept-Encoding,X-Csrf-Token,Accept,Cache-Control,"
       "X-Requested-With,Cookie,Sec-Websocket-Protocol,Sec-Websocket-Version,Sec-Websocket-Extensions,"
       "Sec-Websocket-Key,Customer-Id"},
      {"Access-Control-Max-Age", "43200"},
      {"Access-Control-Allow-Private-Network", "true"},
      {"Vary", "Origin"},
      {"Vary", "Access-Control-Request-Method"},
      {"Vary", "Access-Control-Request-Headers"},
      {"Access-Control-Allow-Origin", kAllowed},
  };
  EXPECT_EQ(got, want);
}

TEST(ServerTest, OtherPathsAndMethodsAreNotFound) {
  std::atomic<int> reached{0};
  SetHandler([&](Context& c) {
    ++reached;
    Reached(c);
  });
  // Root, a sibling path, a trailing slash and other methods on the right path: only GET on the
  // exact path is routed.
  const std::pair<const char*, const char*> requests[] = {
      {"GET", "/"},
      {"GET", "/ws/v1/stream/other"},
      {"GET", "/ws/v1/stream/tele_control/"},
      {"POST", "/ws/v1/stream/tele_control"},
      {"PUT", "/ws/v1/stream/tele_control"},
  };
  for (const auto& [method, target] : requests) {
    SCOPED_TRACE(std::string(method) + " " + target);
    const Response r = testing::Request(Port(), method, target);
    EXPECT_EQ(r.status, 404);
    // A plain-text body of 18 bytes, the same length AccessLogValuesCannotForgeLines expects in
    // the access entry.
    EXPECT_EQ(r.body, "404 page not found");
  }
  // The path is matched percent-decoded.
  EXPECT_EQ(testing::Request(Port(), "GET", "/ws/v1/stream/tele%5Fcontrol").status, 200);
  // Exactly one call: from the percent-encoded GET. None of the 404 requests ran the handler.
  EXPECT_EQ(reached, 1);
  // The cross-origin check runs before the not-found answer.
  EXPECT_EQ(testing::Request(Port(), "GET", "/other", {{"Origin", "https://evil.example.com"}}).status, 403);
}

TEST(ServerTest, EnvelopeBytesAndErrorEntry) {
  SetHandler([](Context& c) {
    std::string which;
    // Fills which from the query parameter case; the handler then picks the response from it.
    BindRequest(c, {{"case", &which}});
    if (which == "mutex") MakeJsonResp(c, 500, "get tele mutex fail");
    if (which == "record") MakeJsonResp(c, 1000, nlohmann::json{{"a", 1}});
    if (which == "unknown") MakeJsonResp(c, 999);
    if (which == "ok") MakeJsonResp(c, 200, nlohmann::json{{"robot", "r1"}, {"n", 2}});
    if (which == "params") MakeJsonResp(c, 201);
    if (which == "error") MakeJsonResp(c, 500, Data::Error("a<b & c>d"));
  });
  struct Case {
    const char* which;
    const char* body;
    const char* logged;  // the text of the error entry; null when nothing is logged
  };
  // The HTTP status is 200 every time while the code field carries the given code. For codes 1000,
  // 999 and 201 msg is a fixed per-code text and data is null, even though 1000 passed an object.
  // Only the 200 row keeps its data, with the keys in sorted order, and only it writes no error
  // entry.
  const Case cases[] = {
      {"mutex", R"({"code":500,"msg":"get tele mutex fail","data":null})", "get tele mutex fail"},
      {"record", R"({"code":1000,"msg":"Token已超时","data":null})", "Token已超时"},
      {"unknown", R"({"code":999,"msg":"内部错误","data":null})", "内部错误"},
      {"ok", R"({"code":200,"msg":"成功","data":{"n":2,"robot":"r1"}})", nullptr},
      {"params", R"({"code":201,"msg":"參數錯誤","data":null})", "參數錯誤"},
      {"error", R"({"code":500,"msg":"a\u003cb \u0026 c\u003ed","data":null})", "a<b & c>d"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.which);
    // Read straight after the answer with no wait, so an error entry must already be written by
    // the time the response arrives.
    const size_t before = LogLines().size();
    const Response r =
        testing::Request(Port(), "GET", std::string("/ws/v1/stream/tele_control?case=") + tc.which);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(r.body, tc.body);
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), before + (tc.logged != nullptr ? 1 : 0));
    if (tc.logged != nullptr) {
      // The entry names the caller of MakeJsonResp: this file, the handler, its line.
      EXPECT_THAT(
          lines.back(),
          ::testing::ContainsRegex("\\[ERROR\\] file: server_test\\.cpp, func: [^\n]*, line: [0-9]+, err: "));
      // The logged text is followed by a space, so the match cannot stop at a prefix of a longer
      // message.
      EXPECT_THAT(lines.back(), HasSubstr(std::string(", err: ") + tc.logged + " "));
    }
  }
}

TEST(ServerTest, AccessLogEntry) {
  SetHandler(Reached);
  const size_t before = AccessLines().size();
  // The foreign origin makes this a 403; the handler does not run, and User-Agent and Referer are
  // there to be echoed in the entry.
  testing::Request(Port(), "GET", "/ws/v1/stream/tele_control?x=1",
                   {{"Origin", "https://evil.example.com"}, {"User-Agent", "probe/1"}, {"Referer", "r"}});
  std::vector<std::string> lines;
  // The entry is written after the answer has gone out.
  for (int i = 0; i < 100 && (lines = AccessLines()).size() == before; ++i) std::this_thread::sleep_for(10ms);
  // Polling runs up to 100 times 10ms, about one second, before this fails.
  ASSERT_EQ(lines.size(), before + 1);
  const std::string& line = lines.back();
  EXPECT_THAT(line, ::testing::StartsWith("time=\""));
  // A 403 is logged at warning level, and the message opens with the client address.
  EXPECT_THAT(line, HasSubstr(" level=warning msg=\"127.0.0.1 - "));
  // The common-log text sits inside the quoted msg, so its own quotes appear escaped. The query
  // ?x=1 is dropped from the path, and 0 is the body length of the refusal.
  EXPECT_THAT(line, HasSubstr("\\\"GET /ws/v1/stream/tele_control\\\" 403 0 \\\"r\\\" \\\"probe/1\\\" ("));
  // The trailing fields are in alphabetical order, and the entry ends with exactly one newline.
  EXPECT_THAT(line, ::testing::ContainsRegex(
                        " clientIP=127.0.0.1 dataLength=0 hostname=\\S+ latency=[0-9]+ method=GET "
                        "path=/ws/v1/stream/tele_control referer=r statusCode=403 userAgent=probe/1\n$"));
}

// Outside texts in an access entry, in its fields and in the message of either
// form, are quoted: a decoded path, a header or a recorded error cannot start a
// line of its own.
TEST(ServerTest, AccessLogValuesCannotForgeLines) {
  SetHandler([](Context& c) {
    // A recorded error whose text holds a newline followed by something shaped like a log line.
    c.AddError("driver said: x\n2099-01-01 00:00:00 42 [ERROR] forged");
    Reached(c);
  });
  // Returns the one new access entry, or a marker string, so that a missing or doubled entry fails
  // every HasSubstr below.
  const auto entry = [](const std::string& target, const Headers& headers) {
    const size_t before = AccessLines().size();
    testing::Request(Port(), "GET", target, headers);
    std::vector<std::string> lines;
    for (int i = 0; i < 100 && (lines = AccessLines()).size() == before; ++i)
      std::this_thread::sleep_for(10ms);
    return lines.size() == before + 1 ? lines.back() : "<no single entry>";
  };
  // Percent-encoded CR, LF, spaces, brackets and DEL: the router decodes them, the path does not
  // match, and the answer is 404.
  const std::string common = entry("/x%0D%0A2099-01-01%2000:00:00%2042%20%5BERROR%5D%20forged%7F",
                                   {{"User-Agent", "probe\t/1"}, {"Referer", "r\tx"}});
  EXPECT_THAT(
      common,
      HasSubstr(R"(\"GET /x\r\n2099-01-01 00:00:00 42 [ERROR] forged\x7f\" 404 18 \"r\tx\" \"probe\t/1\")"));
  EXPECT_THAT(common,
              HasSubstr(R"( path="/x\r\n2099-01-01 00:00:00 42 [ERROR] forged\x7f" referer="r\tx" )"));
  EXPECT_THAT(common, HasSubstr(R"( userAgent="probe\t/1")"));
  // The real path runs the handler, so its recorded error shows up in msg as Error #01 followed by
  // an escaped newline.
  const std::string errors = entry("/ws/v1/stream/tele_control", {});
  EXPECT_THAT(errors,
              HasSubstr(R"( msg="Error #01: driver said: x\n2099-01-01 00:00:00 42 [ERROR] forged\n" )"));
  for (const std::string& line : {common, errors}) {
    // One line: no control character but the closing newline.
    EXPECT_EQ(std::count_if(line.begin(), line.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }),
              1)
        << line;
    EXPECT_EQ(line.back(), '\n');
  }
  // Puts back the plain handler so the AddError handler does not outlive this test.
  SetHandler(Reached);
}

TEST(ServerTest, ExceptionBecomes500AndServerGoesOn) {
  SetHandler([](Context& c) {
    // A header set just before the throw; the 500 that follows still has an empty body.
    c.SetHeader("Content-Type", "text/plain");
    throw std::runtime_error("handler failed");
  });
  const Response r = testing::Request(Port(), "GET", "/ws/v1/stream/tele_control");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "");
  // A second request on a new handler shows the exception did not stop the server.
  SetHandler(Reached);
  EXPECT_EQ(testing::Request(Port(), "GET", "/ws/v1/stream/tele_control").body, kReachedBody);
}

TEST(ServerTest, FailedUpgradeCarriesBothBodies) {
  SetHandler([](Context& c) {
    Context::UpgradeResult up = c.Upgrade();
    if (!up.error.empty()) MakeJsonResp(c, 500, Data::Error(up.error));
  });
  const Response r = testing::Request(Port(), "GET", "/ws/v1/stream/tele_control");
  // A plain GET without upgrade headers: the websocket layer answers 400 with its own body. The
  // handler's 500 envelope is written after it, so the status stays 400 and the body holds both.
  EXPECT_EQ(r.status, 400);
  EXPECT_THAT(r.body, ::testing::MatchesRegex(
                          "Bad Request\n\\{\"code\":500,\"msg\":\"websocket: [^\"]+\",\"data\":null\\}"));
}

// A peer that connects and never completes the TLS handshake is dropped once
// the handshake deadline has passed; a session that outlives the deadline is
// not touched by it.
TEST(ServerTest, SilentPeerIsDroppedAfterTheHandshakeDeadline) {
  // Starts the server, if needed, before the raw socket connects.
  const int port = Port();
  // A bare TCP connection that never sends a TLS hello.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Timed from connect, since the deadline covers the whole handshake.
  const auto start = std::chrono::steady_clock::now();

  std::promise<std::string> echoed;
  SetHandler([&echoed](Context& c) {
    auto up = c.Upgrade();
    WebSocket::ReadResult r = up.ws->Read(5s);
    echoed.set_value(r.error.empty() ? r.data : "error: " + r.error);
    up.ws->Close();
  });
  Response hs;
  std::string err;
  // Dialled while the silent socket is still waiting: its stalled handshake does not block a
  // second client from upgrading.
  auto client = testing::WsClient::Dial(port, "/ws/v1/stream/tele_control", {}, false, &hs, &err);
  ASSERT_NE(client, nullptr) << err;

  pollfd p{fd, POLLIN, 0};
  // The server closing the socket makes it readable; recv then returns 0 for end of stream or -1
  // for a reset.
  ASSERT_EQ(::poll(&p, 1, 5000), 1) << "the silent connection is still open";
  char byte;
  EXPECT_LE(::recv(fd, &byte, 1, 0), 0);
  const auto waited = std::chrono::steady_clock::now() - start;
  // 50ms of slack below the deadline allows for timer granularity.
  EXPECT_GE(waited, kHandshakeDeadline - 50ms);
  ::close(fd);

  // The websocket session upgraded before the deadline still carries data after it, so the
  // deadline does not apply once the handshake is done.
  ASSERT_EQ(client->WriteText("still here"), "");
  auto f = echoed.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(f.get(), "still here");
}

// Handshakes written byte for byte: the websocket layer's own checks (method,
// upgrade tokens in any header line, version 13 in the list, a 16-byte key)
// decide alone; what passes them is upgraded, what fails gets its status with
// both bodies.
TEST(ServerTest, HandshakeVariants) {
  SetHandler([](Context& c) {
    auto up = c.Upgrade();
    if (!up.error.empty()) {
      MakeJsonResp(c, 500, Data::Error(up.error));
      return;
    }
    up.ws->Close();
  });
  const std::string get = "GET /ws/v1/stream/tele_control HTTP/1.1\r\n";
  const std::string host = "Host: 127.0.0.1\r\n";
  const std::string upgrade = "Connection: Upgrade\r\nUpgrade: websocket\r\n";
  const std::string v13 = "Sec-WebSocket-Version: 13\r\n";
  const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;
    bool deflate;
  };
  // The first five upgrade: no Host, HTTP/1.0, the Upgrade token on a second Connection line, 13
  // within a list, and permessage-deflate offered on a second Extensions line. A lone version 8 or
  // a short key is refused with 400.
  const Case cases[] = {
      {"no Host", get + upgrade + v13 + key, 101, false},
      {"HTTP/1.0", "GET /ws/v1/stream/tele_control HTTP/1.0\r\n" + host + upgrade + v13 + key, 101, false},
      {"Connection over two lines",
       get + host + "Connection: keep-alive\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n" + v13 + key,
       101, false},
      {"version 13 in a list", get + host + upgrade + "Sec-WebSocket-Version: 8, 13\r\n" + key, 101, false},
      {"extension offers over two lines",
       get + host + upgrade + v13 + key +
           "Sec-WebSocket-Extensions: x-webkit-deflate-frame\r\nSec-WebSocket-Extensions: "
           "permessage-deflate\r\n",
       101, true},
      {"wrong version", get + host + upgrade + "Sec-WebSocket-Version: 8\r\n" + key, 400, false},
      {"key of the wrong length", get + host + upgrade + v13 + "Sec-WebSocket-Key: dGhlIHNhbXBsZQ==\r\n", 400,
       false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A refusal leaves the connection open; an upgrade is closed by the handler.
    const std::string answer =
        testing::RawExchange(Port(), tc.request + "\r\n", tc.status == 101 ? 5000 : 500);
    EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.1 " + std::to_string(tc.status) + " ")) << answer;
    // permessage-deflate appears in the answer only when it was offered.
    EXPECT_EQ(answer.find("permessage-deflate") != std::string::npos, tc.deflate) << answer;
    if (tc.status == 101) {
      // The accept value depends only on the key, and every upgraded case sends the same key, so
      // the same value is expected each time.
      EXPECT_THAT(answer, HasSubstr("\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));
    } else {
      EXPECT_THAT(answer,
                  ::testing::ContainsRegex("\r\n\r\nBad Request\n\\{\"code\":500,\"msg\":\"websocket: "));
    }
  }
}

// Header lines longer than the parser holds (64 KiB) or headers past 1 MiB are
// refused with 431; the server goes on.
TEST(ServerTest, OversizedHeadersAreRefusedAndTheServerGoesOn) {
  SetHandler([](Context& c) {
    auto up = c.Upgrade();
    if (up.ws) up.ws->Close();
  });
  const std::string upgrade =
      "GET /ws/v1/stream/tele_control HTTP/1.1\r\nHost: h\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
      "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  // 70000 bytes exceeds the 64 KiB line limit. 1 << 20 is 1048576 bytes, so the second request's
  // headers alone pass 1 MiB.
  const std::pair<const char*, std::string> refused[] = {
      {"one long line", "GET / HTTP/1.1\r\nHost: h\r\nX-Long: " + std::string(70000, 'a') + "\r\n\r\n"},
      {"many lines", "GET / HTTP/1.1\r\nHost: h\r\n" + std::string(1 << 20, 'a') + ": b\r\n\r\n"},
  };
  for (const auto& [name, request] : refused) {
    SCOPED_TRACE(name);
    EXPECT_THAT(testing::RawExchange(Port(), request),
                ::testing::StartsWith("HTTP/1.1 431 Request Header Fields Too Large\r\n"));
  }
  // Two extension lines that each fit but not together: the second is not read.
  const std::string offer = "Sec-WebSocket-Extensions: " + std::string(40000, 'x') + "\r\n";
  const std::string answer = testing::RawExchange(
      Port(), upgrade + offer + "Sec-WebSocket-Extensions: permessage-deflate\r\n" + offer + "\r\n");
  EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.1 101 "));
  EXPECT_THAT(answer, HasSubstr("permessage-deflate"));
  // A plain request after the refusals still gets its normal answer.
  EXPECT_EQ(testing::Request(Port(), "GET", "/").status, 404);
}

// Server side of the websocket tests: what the handler saw.
struct WsOutcome {
  // The error of the Read that ended the handler's reading.
  std::string read_error;
  // How long that last Read waited, from its start until it returned.
  std::chrono::milliseconds waited{0};
  // Each message read, prefixed with text: or binary: by its frame type.
  std::vector<std::string> reads;
};

TEST(ServerTest, UpgradeNegotiatesCompressionAndCarriesCrossOriginHeaders) {
  SetHandler([](Context& c) {
    auto up = c.Upgrade();
    if (up.ws) up.ws->Close();
  });
  Response hs;
  std::string err;
  // The offer a browser makes.
  auto client = testing::WsClient::Dial(
      Port(), "/ws/v1/stream/tele_control?robot_id=r&userId=u",
      {{"Origin", kAllowed}, {"Sec-WebSocket-Extensions", "permessage-deflate; client_max_window_bits"}},
      true, &hs, &err);
  ASSERT_NE(client, nullptr) << err;
  EXPECT_EQ(hs.status, 101);
  EXPECT_EQ(hs.Header("Sec-WebSocket-Extensions"),
            "permessage-deflate; server_no_context_takeover; client_no_context_takeover");
  EXPECT_EQ(hs.Header("Access-Control-Allow-Origin"), kAllowed);
  EXPECT_EQ(hs.Header("Access-Control-Allow-Credentials"), "true");
  EXPECT_EQ(hs.Header("Server"), "teleop");  // not the library's name
  // No subprotocol is chosen because none was offered.
  EXPECT_EQ(hs.Header("Sec-WebSocket-Protocol"), "");

  // Without an offer nothing is agreed.
  client = testing::WsClient::Dial(Port(), "/ws/v1/stream/tele_control", {}, false, &hs, &err);
  ASSERT_NE(client, nullptr) << err;
  EXPECT_EQ(hs.Count("Sec-WebSocket-Extensions"), 0);
}

// The process's sockets that the server accepted on `port`: bound to it and
// connected to a peer.
std::vector<int> AcceptedSockets(int port) {
  std::vector<int> fds;
  // Linux lists this process's open descriptors here; each entry's name is a descriptor number.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    // getsockname fails on anything that is not a socket. Matching the server's port as the local
    // port picks server-side sockets; client sockets bind an ephemeral local port instead.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET ||
        ntohs(addr.sin_port) != port) {
      continue;
    }
    len = sizeof addr;
    // A listening socket has no peer, so getpeername fails on it and only accepted connections are
    // kept.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) fds.push_back(fd);
  }
  return fds;
}

// The page's small frames must not wait for earlier ones to be acknowledged:
// every connection the server takes sends at once, from before the TLS
// handshake on (a plain one and a websocket alike).
TEST(ServerTest, AcceptedConnectionsSendWithoutDelay) {
  SetHandler([](Context& c) {
    auto up = c.Upgrade();
    // Reads for up to 5s so the websocket's socket is still open when it is inspected.
    if (up.ws) up.ws->Read(5s);
  });
  std::string err;
  // A TLS connection with no HTTP request, covering a connection that is accepted but not yet
  // upgraded.
  auto plain = testing::TlsConn::Open(Port(), &err);
  ASSERT_NE(plain, nullptr) << err;
  Response hs;
  auto ws = testing::WsClient::Dial(Port(), "/ws/v1/stream/tele_control", {}, false, &hs, &err);
  ASSERT_NE(ws, nullptr) << err;
  int checked = 0;
  for (int fd : AcceptedSockets(Port())) {
    int on = 0;
    socklen_t len = sizeof on;
    // One that an earlier test's connection closes meanwhile is passed over.
    if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &len) != 0) continue;
    EXPECT_NE(on, 0) << "descriptor " << fd;
    ++checked;
  }
  // At least the plain and the websocket connection; sockets left open by earlier tests may add to
  // the count.
  EXPECT_GE(checked, 2);
}

TEST(ServerTest, ReadWriteRoundTripAndReadDeadline) {
  std::promise<WsOutcome> outcome;
  SetHandler([&outcome](Context& c) {
    auto up = c.Upgrade();
    WsOutcome o;
    for (;;) {
      const auto start = std::chrono::steady_clock::now();
      // Each Read gets its own 400ms deadline; the loop echoes every message until a Read fails.
      WebSocket::ReadResult r = up.ws->Read(400ms);
      if (!r.error.empty()) {
        o.read_error = r.error;
        o.waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        break;
      }
      o.reads.push_back((r.binary ? "binary:" : "text:") + r.data);
      up.ws->Write("echo " + r.data);
    }
    // Writing after the deadline has closed the connection fails.
    EXPECT_NE(up.ws->Write("late"), "");
    up.ws->Close();
    // Close is called a second time on an already closed socket.
    up.ws->Close();
    outcome.set_value(o);
  });
  Response hs;
  std::string err;
  auto client = testing::WsClient::Dial(Port(), "/ws/v1/stream/tele_control", {}, true, &hs, &err);
  ASSERT_NE(client, nullptr) << err;
  const std::string big(20000, 'x');  // compressed on the wire
  std::string data;
  bool binary = true;
  // A text frame; the echo must come back as text, which binary == false confirms.
  ASSERT_EQ(client->WriteText("{\"cmd\":\"heart\"}"), "");
  ASSERT_EQ(client->Read(&data, &binary), "");
  EXPECT_EQ(data, "echo {\"cmd\":\"heart\"}");
  EXPECT_FALSE(binary);
  // A binary frame is recorded as binary by the server, while its echo goes back through Write.
  ASSERT_EQ(client->WriteBinary(big), "");
  ASSERT_EQ(client->Read(&data), "");
  EXPECT_EQ(data, "echo " + big);
  // Silence: the server's read deadline passes and the connection goes.
  EXPECT_NE(client->Read(&data), "");
  auto f = outcome.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  const WsOutcome o = f.get();
  EXPECT_EQ(o.reads, (std::vector<std::string>{"text:{\"cmd\":\"heart\"}", "binary:" + big}));
  EXPECT_EQ(o.read_error, "i/o timeout");
  // 20ms of slack below the 400ms deadline, and a generous upper bound.
  EXPECT_GE(o.waited, 380ms);
  EXPECT_LT(o.waited, 3000ms);
}

TEST(ServerTest, ConcurrentWritesAndCloseWakesRead) {
  constexpr int kWriters = 4;
  constexpr int kEach = 50;
  std::promise<WsOutcome> outcome;
  SetHandler([&outcome](Context& c) {
    auto up = c.Upgrade();
    std::shared_ptr<WebSocket> ws = up.ws;
    // Writes and Close come from other threads while the handler thread waits in Read(20s), so
    // Close must wake that Read.
    std::thread writers([ws] {
      std::vector<std::thread> threads;
      for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([ws, w] {
          // Four threads writing to one socket at once; the client must receive each of the 200
          // messages whole.
          for (int i = 0; i < kEach; ++i)
            ws->Write("writer " + std::to_string(w) + " message " + std::to_string(i));
        });
      }
      for (auto& t : threads) t.join();
      // Close comes 200ms after the last write, from this thread, while the handler is still
      // blocked in Read.
      std::this_thread::sleep_for(200ms);
      ws->Close();
    });
    const auto start = std::chrono::steady_clock::now();
    WebSocket::ReadResult r = ws->Read(20s);
    WsOutcome o;
    o.read_error = r.error;
    o.waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    writers.join();
    outcome.set_value(o);
  });
  Response hs;
  std::string err;
  auto client = testing::WsClient::Dial(Port(), "/ws/v1/stream/tele_control", {}, true, &hs, &err);
  ASSERT_NE(client, nullptr) << err;
  std::set<std::string> got;
  for (int i = 0; i < kWriters * kEach; ++i) {
    std::string data;
    ASSERT_EQ(client->Read(&data), "") << "after " << i << " messages";
    got.insert(data);
  }
  // 200 distinct strings means no message was lost, and none was mangled into a duplicate.
  EXPECT_EQ(got.size(), static_cast<size_t>(kWriters * kEach));
  EXPECT_TRUE(got.count("writer 3 message 49"));
  auto f = outcome.get_future();
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  const WsOutcome o = f.get();
  EXPECT_NE(o.read_error, "");
  // An error other than i/o timeout, well before 20s, shows that Close and not the read deadline
  // ended the Read.
  EXPECT_NE(o.read_error, "i/o timeout");
  EXPECT_LT(o.waited, 10s);
  std::string data;
  EXPECT_NE(client->Read(&data), "");  // the server dropped the connection
}

}  // namespace
}  // namespace teleop::http
