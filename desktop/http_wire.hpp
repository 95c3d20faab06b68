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
#include <string>
#include <string_view>

#include <boost/beast/http.hpp>

#include "backend/framework/http.hpp"

namespace desktop::wire {

namespace http = boost::beast::http;

// A request head (start line and fields) larger than this gets 431.
inline constexpr std::size_t MAX_REQUEST_HEAD_BYTES = 64u * 1024u;
// The most a connection buffers of bytes the parser has not taken yet: a
// head, a chunk-size line with its extensions, or a chunked body's trailer
// must fit, or the request gets 400 at once. Body bytes pass through into
// the body, which the route's own limit bounds.
inline constexpr std::size_t MAX_READ_BUFFER_BYTES = MAX_REQUEST_HEAD_BYTES + 8u * 1024u;

using WireRequest = http::request<http::string_body>;
using WireResponse = http::response<http::string_body>;
using RequestParser = http::request_parser<http::string_body>;
using BodyLimit = std::function<std::size_t(const framework::Request& head)>;
using HeadCheck = std::function<std::optional<framework::Response>(const framework::Request& head)>;

// Bounds the head; the body stays unbounded until the head is in and its
// route's limit is known (after_head).
void configure_parser(RequestParser& parser);

// What to do once a whole head is in.
struct HeadDecision {
  // Answered from the head alone: sent as it is and no body byte read. The
  // connection ends after it unless `keep_alive` (a request without a body
  // that the check refused) and the client wants it kept.
  std::optional<framework::Response> answer;
  bool keep_alive = false;
  bool read_body = false;      // the body fits: read it (the parser is bounded now)
  bool refuse_body = false;    // declared larger than the route takes: leave it unread
  bool send_continue = false;  // the client waits for "100 Continue" before the body
};
// In this order: a request without a Host field (HTTP/1.1) or with more than
// one gets 400; `check` (if any) may answer from `head`, the request as the
// framework sees it without its body; a request without a body is then
// complete; otherwise `body_limit` is asked, a declared Content-Length above
// it refuses the body, and below it the parser is bounded to it (a chunked
// body that grows past it fails with http::error::body_limit while being
// read) and the body is read, after a "100 Continue" when the client asked
// for one.
HeadDecision after_head(RequestParser& parser, const framework::Request& head, const BodyLimit& body_limit,
                        const HeadCheck& check);

// The request the framework sees: percent-decoded path, raw query, every
// header but, with `drop_forwarding`, those that claim another origin
// (Forwarded, X-Forwarded*, X-Real-IP, X-Client-IP), and the body read so
// far. Built once the head is in, so the fields of a chunked body's trailer
// never reach it. A target in absolute form ("http://host/path?q") is taken
// by its path and query.
framework::Request to_framework_request(const WireRequest& wire, bool drop_forwarding);

// "/path?q" of an absolute-form target ("/" when it names no path); any
// other target as it is.
std::string origin_form(std::string_view target);

// Frames an answer: status, content type, headers, one Set-Cookie per
// cookie, Content-Length, Connection as `keep_alive` says; no Server or Date
// header. A HEAD request gets the length without the body; a status that
// carries no body (1xx, 204, 304) is sent without one; a status outside
// 100-999 becomes 500.
WireResponse to_wire_response(framework::Response response, unsigned version, bool head_request, bool keep_alive);

// The server's own answer to a request it could not read: 431 for a head
// over MAX_REQUEST_HEAD_BYTES, 400 for anything else malformed (a chunk line
// or trailer over MAX_READ_BUFFER_BYTES among them); no value for
// failures that are not the client's request (end of stream, timeout,
// reset), which just close the connection. These answers name no path and
// carry nothing of the request.
std::optional<framework::Response> unreadable_request_answer(const boost::system::error_code& error);

}  // namespace desktop::wire
