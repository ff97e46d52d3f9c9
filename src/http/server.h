#pragma once

// The HTTPS server: TLS with a certificate and key from files, HTTP/1.1,
// every request through the router. Each connection has a thread of its own,
// so a handler may run as long as its websocket lasts; the number of
// connections is capped and every step but the handler has a deadline.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "http/router.h"

namespace teleop::http {

// Longest request body read; the one route is a GET, so no request needs more.
inline constexpr uint64_t kMaxRequestBody = 64 << 10;

// Bounds on what a peer may hold; the defaults suit deployment, tests shorten them.
struct ServerLimits {
  // A new connection must complete its TLS handshake within this.
  std::chrono::milliseconds handshake_timeout{10000};
  // Each request must arrive whole (head and body) within this, counted from
  // the end of the handshake or of the previous answer; an idle connection
  // is closed when it passes. Each answer must be written whole within this
  // too, else the connection is dropped. An upgraded websocket has its own
  // deadlines.
  std::chrono::milliseconds request_timeout{10000};
  // Connections served at once; past it a new one is closed at once.
  int max_connections = 256;
};

class Server {
 public:
  explicit Server(Router router, ServerLimits limits = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds "host:port" (an empty host means every address) and loads the
  // certificate and key. Returns the error text, empty on success.
  std::string Listen(const std::string& addr, const std::string& cert_file, const std::string& key_file);
  // The bound port (useful after binding port 0).
  int Port() const;
  // Connections being served now, each by a thread of its own.
  int Connections() const;
  // Accepts connections until the listener fails, or a server thread fails
  // and stops the server; returns why.
  std::string Serve();

  struct Impl;  // the server file's own

 private:
  std::shared_ptr<Impl> impl_;
};

// Listen, then Serve; returns the error that ended serving.
std::string ListenAndServeTLS(const std::string& addr, const std::string& cert_file,
                              const std::string& key_file, Router router);

}  // namespace teleop::http
