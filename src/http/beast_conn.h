#pragma once

// Shared by the two files that use Beast: the connection's stream type, its
// deadlines and the websocket handshake. Include nowhere else.

#include <utility>  // before asio: Boost 1.74 headers miss it under C++20

#include <chrono>
#include <memory>
#include <mutex>

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "http/context.h"

namespace teleop::http::detail {

using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
using BeastRequest = boost::beast::http::request<boost::beast::http::string_body>;

// A step of the connection blocks on its own thread; a timer shuts the socket
// down when the step has not finished in time, which ends the blocked call
// with an error.
class Deadline {
 public:
  Deadline(TlsStream& stream, std::chrono::milliseconds timeout);
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  struct Guard {
    std::mutex mu;
    bool done = false;
  };
  std::shared_ptr<Guard> guard_;
  boost::asio::steady_timer timer_;
};

// Websocket handshake on the request; its answer (the 101) must be written
// within `timeout`. Whenever the stream has been handed over (success, or a
// failure during the handshake itself) the context is marked hijacked; a
// refused request instead gets its status and text body in the context's
// answer.
Context::UpgradeResult AcceptWebSocket(Context& c, TlsStream& stream, std::chrono::milliseconds timeout);

}  // namespace teleop::http::detail
