// The health check's HTTP client on Boost.Beast: one plain GET on a
// connection of its own, every step bounded by the caller's timeout.
#include <utility>  // before Asio: Debian's Boost 1.81 with GCC 12 needs it

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "base/url.hpp"
#include "desktop/server.hpp"

namespace desktop {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;

struct ParsedUrl {
  std::string host;
  std::string port;
  std::string target;
};

// The client speaks plain HTTP to a host and port it is given; the address is
// taken apart by the launcher's one URL reader.
ParsedUrl parse_http_url(const std::string& url) {
  const std::optional<base::UrlParts> parts = base::split_url(url);
  if (!parts || parts->scheme != "http") throw std::invalid_argument("only http:// URLs are supported");
  ParsedUrl parsed{parts->host, parts->port.empty() ? "80" : parts->port, parts->target};
  const auto digit = [](unsigned char c) { return std::isdigit(c) != 0; };
  if (parsed.port.size() > 5 || !std::all_of(parsed.port.begin(), parsed.port.end(), digit) ||
      std::stoi(parsed.port) > 65535) {
    throw std::invalid_argument("invalid port in URL");
  }
  // A fragment never goes on the wire, and the request target starts at "/".
  if (const auto hash = parsed.target.find('#'); hash != std::string::npos) parsed.target.erase(hash);
  if (parsed.target.empty() || parsed.target.front() != '/') parsed.target.insert(0, "/");
  if (parsed.host.size() > 2 && parsed.host.front() == '[' && parsed.host.back() == ']') {
    parsed.host = parsed.host.substr(1, parsed.host.size() - 2);
  }
  if (parsed.host.empty()) throw std::invalid_argument("URL without host");
  return parsed;
}

[[noreturn]] void fail(const char* step, const error_code& error) {
  throw HttpClientError(std::string("HTTP request failed (") + step + "): " + error.message());
}

}  // namespace

int _status_code(const std::string& url, double timeout) {
  const ParsedUrl parsed = parse_http_url(url);
  const auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(std::max(0.0, timeout)));

  net::io_context io;
  tcp::resolver resolver(io);
  beast::tcp_stream stream(io);
  beast::flat_buffer buffer;
  http::request<http::empty_body> request(http::verb::get, parsed.target, 11);
  request.set(http::field::host, parsed.host + ":" + parsed.port);
  request.keep_alive(false);
  http::response_parser<http::string_body> response;
  response.body_limit(boost::none);
  error_code failure;
  const char* failed_step = nullptr;
  const auto on_error = [&](const char* step, const error_code& error) {
    failure = error;
    failed_step = step;
  };

  // Each step has the whole timeout, as the connection and every wait for
  // the answer are bounded separately.
  resolver.async_resolve(parsed.host, parsed.port, [&](error_code error, tcp::resolver::results_type found) {
    if (error) return on_error("resolve", error);
    stream.expires_after(limit);
    stream.async_connect(found, [&](error_code error, const tcp::endpoint&) {
      if (error) return on_error("connect", error);
      stream.expires_after(limit);
      http::async_write(stream, request, [&](error_code error, std::size_t) {
        if (error) return on_error("send", error);
        stream.expires_after(limit);
        http::async_read(stream, buffer, response, [&](error_code error, std::size_t) {
          if (error) return on_error("read", error);
        });
      });
    });
  });
  io.run();
  error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  if (failed_step) fail(failed_step, failure);
  return static_cast<int>(response.get().result_int());
}

}  // namespace desktop
