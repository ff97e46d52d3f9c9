#pragma once

// Shared by the two files that use Beast: the connection's stream type and
// the websocket handshake. Include nowhere else.

#include <utility>  // before asio: Boost 1.74 headers miss it under C++20

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "http/context.h"

namespace teleop::http::detail {

using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
using BeastRequest = boost::beast::http::request<boost::beast::http::string_body>;

// Websocket handshake on the request. Whenever the stream has been handed
// over (success, or a failure during the handshake itself) the context is
// marked hijacked; a refused request instead gets its status and text body in
// the context's answer.
Context::UpgradeResult AcceptWebSocket(Context& c, TlsStream& stream);

}  // namespace teleop::http::detail
