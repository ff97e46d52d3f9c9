#pragma once

// The HTTPS server: TLS with a certificate and key from files, HTTP/1.1,
// every request through the router, no time-outs once the TLS handshake is
// done. Each connection has a thread of its own, so a handler may run as long
// as its websocket lasts.

#include <chrono>
#include <memory>
#include <string>

#include "http/router.h"

namespace teleop::http {

class Server {
 public:
  explicit Server(Router router);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds "host:port" (an empty host means every address) and loads the
  // certificate and key. Returns the error text, empty on success.
  std::string Listen(const std::string& addr, const std::string& cert_file, const std::string& key_file);
  // How long a new connection may take to complete its TLS handshake before
  // it is dropped (10 s unless set); a peer that never finishes would hold
  // its thread for ever.
  void SetHandshakeTimeout(std::chrono::milliseconds timeout);
  // The bound port (useful after binding port 0).
  int Port() const;
  // Accepts connections until the listener fails; returns that error.
  std::string Serve();

  struct Impl;  // the server file's own

 private:
  std::shared_ptr<Impl> impl_;
};

// Listen, then Serve; returns the error that ended serving.
std::string ListenAndServeTLS(const std::string& addr, const std::string& cert_file,
                              const std::string& key_file, Router router);

}  // namespace teleop::http
