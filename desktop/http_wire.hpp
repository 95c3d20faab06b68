// The embedded server's edge between HTTP messages on the wire (Boost.Beast)
// and the framework's Request and Response: how a request head is bounded,
// what is done once the head is in, and how answers are framed. Shared by the
// server's connections and the request-parsing fuzz target, so both run the
// same rules. Nothing here touches a socket.
#pragma once

// Debian's Boost 1.81 with GCC 12 in C++20: Asio uses std::exchange without
// including <utility> itself.
#include <utility>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include <boost/beast/http.hpp>

#include "backend/framework/http.hpp"

namespace desktop::detail {

namespace http = boost::beast::http;

// A request head (start line and fields) larger than this gets 431.
inline constexpr std::size_t MAX_REQUEST_HEAD_BYTES = 64u * 1024u;

using WireRequest = http::request<http::string_body>;
using WireResponse = http::response<http::string_body>;
using RequestParser = http::request_parser<http::string_body>;
using BodyLimit = std::function<std::size_t(const framework::Request& head)>;

// Bounds the head; the body stays unbounded until the head is in and its
// route's limit is known (after_head).
void configure_parser(RequestParser& parser);

// What to do once a whole head is in.
struct HeadDecision {
  bool read_body = false;     // the body fits: read it (the parser is bounded now)
  bool refuse_body = false;   // declared larger than the route takes: leave it unread
};
// Asks `body_limit` with the head alone; a declared Content-Length above it
// refuses the body, otherwise the parser is bounded to it (a chunked body
// that grows past it fails with http::error::body_limit while being read).
HeadDecision after_head(RequestParser& parser, const BodyLimit& body_limit);

// The request the framework sees: percent-decoded path, raw query, every
// header but, with `drop_forwarding`, those that claim another origin
// (Forwarded, X-Forwarded*, X-Real-IP, X-Client-IP).
framework::Request to_framework_request(const WireRequest& wire, bool drop_forwarding);

// Frames an answer: status, content type, headers, one Set-Cookie per
// cookie, Content-Length, Connection as `keep_alive` says; no Server or Date
// header. A HEAD request gets the length without the body; a status that
// carries no body (1xx, 204, 304) is sent without one; a status outside
// 100-999 becomes 500.
WireResponse to_wire_response(framework::Response response, unsigned version, bool head_request, bool keep_alive);

// The server's own answer to a request it could not read: 431 for a head
// over MAX_REQUEST_HEAD_BYTES, 400 for anything else malformed; no value for
// failures that are not the client's request (end of stream, timeout,
// reset), which just close the connection. These answers name no path and
// carry nothing of the request.
std::optional<framework::Response> unreadable_request_answer(const boost::system::error_code& error);

}  // namespace desktop::detail
