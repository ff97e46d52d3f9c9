#pragma once

// One HTTP request as the router and its handlers see it, and the websocket a
// handler may turn it into. Plain types: the server code behind them is the
// only place that knows the HTTP library.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/context.h"

namespace teleop::http {

struct Header {
  std::string name;
  std::string value;
};

// A websocket connection. One thread may read while others write; writes of
// different threads are serialised here.
class WebSocket {
 public:
  struct ReadResult {
    std::string data;
    bool binary = false;
    std::string error;  // empty when a message was read
  };

  // Longest message read, after decompression: far above any page command.
  // A longer one fails the read ("websocket: read limit exceeded") and drops
  // the connection.
  static constexpr size_t kMaxMessage = 64 << 10;

  virtual ~WebSocket() = default;

  // Waits for the next text or binary message. A passed deadline is an error
  // like any other and leaves the connection closed. So is a peer that has
  // closed or reset its connection, also while messages it sent before are
  // still unread: nobody is there to see what they would do.
  virtual ReadResult Read(std::chrono::milliseconds timeout) = 0;
  // Sends one text message; returns the error text, empty on success.
  virtual std::string Write(std::string_view text) = 0;
  // The same within `timeout`: a page that does not take the message in time
  // is dropped like a page that is gone (the connection is closed).
  virtual std::string WriteFor(std::string_view text, std::chrono::milliseconds timeout) = 0;
  // Drops the connection without a closing handshake. Safe to call more than
  // once and from any thread; a waiting Read returns with an error.
  virtual void Close() = 0;
  // Waits until the connection has ended (the peer closed or reset it, or
  // this side dropped it) and returns why; empty as soon as `stop` fires.
  // Reads nothing, so it may run beside Read, and notices a peer that has
  // gone while nobody reads.
  virtual std::string AwaitGone(const util::Context& stop) = 0;
};

class Context;
using Handler = std::function<void(Context&)>;

// The request with the answer being built for it. The answer follows the
// usual rules: the first status written counts, headers set after it are
// ignored, body writes append.
class Context {
 public:
  struct UpgradeResult {
    std::shared_ptr<WebSocket> ws;
    std::string error;  // empty on success
  };
  // Performs the websocket handshake on the connection behind the context.
  using Upgrader = std::function<UpgradeResult(Context&)>;

  // `target` is the request target as sent ("/path?query").
  Context(std::string method, std::string_view target, std::vector<Header> headers, std::string body,
          std::string remote_addr = {});

  const std::string& Method() const { return method_; }
  // Percent-decoded path, as routes are matched.
  const std::string& Path() const { return path_; }
  const std::string& RawQuery() const { return raw_query_; }
  // False when the target's path holds a malformed escape.
  bool PathValid() const { return path_valid_; }
  // First value of the header (name in any letter case), empty when absent.
  std::string GetHeader(std::string_view name) const;
  const std::vector<Header>& Headers() const { return headers_; }
  const std::string& Body() const { return body_; }
  // Peer address without the port.
  const std::string& ClientIP() const { return remote_addr_; }

  // Answer.
  void SetHeader(std::string_view name, std::string_view value);  // replaces
  void AddHeader(std::string_view name, std::string_view value);
  bool HasResponseHeader(std::string_view name) const;
  void WriteHeader(int status);
  void Write(std::string_view data);
  bool Written() const { return written_; }
  int Status() const { return status_; }
  const std::vector<Header>& ResponseHeaders() const { return response_headers_; }
  const std::string& ResponseBody() const { return response_body_; }

  // Errors that handlers record for the access log.
  void AddError(std::string text) { errors_.push_back(std::move(text)); }
  const std::vector<std::string>& Errors() const { return errors_; }

  // Turns the connection into a websocket: per-message compression when the
  // page asks for it, the answer's headers set so far go with the 101. On
  // failure the answer already holds the failure's status and its text body.
  UpgradeResult Upgrade();
  // The connection belongs to a websocket (or is gone); no HTTP answer follows.
  bool Hijacked() const { return hijacked_; }
  void SetHijacked() { hijacked_ = true; }

  void SetUpgrader(Upgrader upgrader) { upgrader_ = std::move(upgrader); }

 private:
  std::string method_;
  std::string path_;
  std::string raw_query_;
  bool path_valid_ = true;
  std::vector<Header> headers_;
  std::string body_;
  std::string remote_addr_;

  int status_ = 200;
  bool written_ = false;
  std::vector<Header> response_headers_;
  std::string response_body_;
  std::vector<std::string> errors_;
  bool hijacked_ = false;
  Upgrader upgrader_;
};

// "content-type" -> "Content-Type", "X-CSRF-Token" -> "X-Csrf-Token".
std::string CanonicalHeaderKey(std::string_view name);

// Percent-decoding as in a query ('+' is a blank); false on a malformed escape,
// with *error naming it.
bool QueryUnescape(std::string_view in, std::string* out, std::string* error);

// Parses a query or url-encoded form into key/value pairs in their order.
// Pairs with a malformed escape are skipped; the first such error is returned.
std::string ParseQuery(std::string_view query, std::vector<Header>* values);

}  // namespace teleop::http
