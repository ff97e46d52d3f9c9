#pragma once

// A TLS client for tests: plain HTTP requests and websockets against a
// server on 127.0.0.1, verifying the test CA (TEST_CERT_DIR) and the name
// "localhost".

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace teleop::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Response {
  int status = 0;
  Headers headers;  // as received, in order
  std::string body;

  // First value of the header (name in any letter case), empty when absent.
  std::string Header(const std::string& name) const;
  int Count(const std::string& name) const;
};

// Folder of the test certificates.
std::string CertDir();

// One request on a fresh connection. A "Host" in `headers` replaces the default
// "127.0.0.1:<port>". Throws on transport errors.
Response Request(int port, const std::string& method, const std::string& target, const Headers& headers = {},
                 const std::string& body = {});

// Sends `raw` as it stands over a fresh TLS connection and returns all the
// server sends back until it closes the connection or `wait_ms` passes.
std::string RawExchange(int port, const std::string& raw, int wait_ms = 3000);

// One TLS connection that the test drives by hand, for peers that go slow or
// quiet.
class TlsConn {
 public:
  // Connects and completes the TLS handshake; on failure returns null with
  // *error set.
  static std::unique_ptr<TlsConn> Open(int port, std::string* error);
  ~TlsConn();

  // Sends the bytes as they stand; the error text, empty on success.
  std::string Send(const std::string& raw);
  // Collects what the server sends into *received until it closes the
  // connection (true) or `wait_ms` passes (false).
  bool WaitClosed(int wait_ms, std::string* received = nullptr);

  struct Impl;

 private:
  explicit TlsConn(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class WsClient {
 public:
  // Opens a websocket, offering per-message compression when `deflate`. On
  // failure returns null with *error set; *handshake gets the server's answer.
  static std::unique_ptr<WsClient> Dial(int port, const std::string& target, const Headers& headers,
                                        bool deflate, Response* handshake, std::string* error);
  ~WsClient();

  std::string WriteText(const std::string& text);
  std::string WriteBinary(const std::string& data);
  // Next message; the error text on failure, empty on success.
  std::string Read(std::string* data, bool* binary = nullptr);
  // The same within `timeout`: "timeout" when nothing came; the read stays
  // pending, so a later call takes the message that is on its way.
  std::string ReadFor(std::string* data, std::chrono::milliseconds timeout, bool* binary = nullptr);
  // Closes as a page does: a close frame, then the server's answer within
  // `timeout`. The error text, empty when the closing handshake completed.
  std::string Close(std::chrono::milliseconds timeout);
  // Ends the TCP connection without a closing handshake, as a page that
  // vanishes: a plain close (FIN), or a reset (RST) when `reset`.
  void Drop(bool reset);
  // Caps the kernel's receive buffer of the connection, so that a page that
  // stops reading stops taking data soon and at a size the test knows.
  void LimitReceiveBuffer(int bytes);

  struct Impl;

 private:
  explicit WsClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace teleop::testing
