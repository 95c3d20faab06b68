// The health check's HTTP client on Boost.Beast: plain GETs, kept on one
// connection while the server keeps it open, every step bounded by the
// caller's timeout.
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
#include "desktop/http_client.hpp"
#include "desktop/http_client_internal.hpp"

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

// The server closed a kept-alive connection before this request reached it.
bool closed_before_answer(const error_code& error) {
  return error == http::error::end_of_stream || error == net::error::connection_reset ||
         error == net::error::broken_pipe || error == net::error::eof;
}

}  // namespace

struct HttpStatusClient::State {
  std::chrono::steady_clock::duration limit;
  net::io_context io;
  beast::tcp_stream stream{io};
  beast::flat_buffer buffer;
  std::string host;  // of the open connection; empty: none
  std::string port;

  void disconnect() {
    error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream.socket().close(ignored);
    buffer.clear();
    host.clear();
    port.clear();
  }

  void connect(const ParsedUrl& parsed) {
    disconnect();
    error_code failure;
    const char* failed_step = nullptr;
    // A numeric address needs no resolver (whose lookup runs on a thread
    // of its own).
    error_code not_numeric;
    const net::ip::address address = net::ip::make_address(parsed.host, not_numeric);
    if (!not_numeric) {
      stream.expires_after(limit);
      stream.async_connect(tcp::endpoint(address, static_cast<unsigned short>(std::stoi(parsed.port))),
                           [&](error_code error) {
                             if (error) {
                               failure = error;
                               failed_step = "connect";
                             }
                           });
    } else {
      tcp::resolver resolver(io);
      resolver.async_resolve(parsed.host, parsed.port, [&](error_code error, tcp::resolver::results_type found) {
        if (error) {
          failure = error;
          failed_step = "resolve";
          return;
        }
        stream.expires_after(limit);
        stream.async_connect(found, [&](error_code error, const tcp::endpoint&) {
          if (error) {
            failure = error;
            failed_step = "connect";
          }
        });
      });
    }
    io.restart();
    io.run();
    if (failed_step) fail(failed_step, failure);
    host = parsed.host;
    port = parsed.port;
  }

  // One GET on the open connection. A failure comes back with the step
  // that failed and whether any of the answer had arrived.
  int get(const ParsedUrl& parsed, const char*& failed_step, error_code& failure, bool& answer_begun) {
    http::request<http::empty_body> request(http::verb::get, parsed.target, 11);
    request.set(http::field::host, parsed.host + ":" + parsed.port);
    request.keep_alive(true);
    http::response_parser<http::string_body> response;
    response.body_limit(boost::none);
    failed_step = nullptr;
    answer_begun = false;
    // Each step has the whole timeout, as the connection and every wait for
    // the answer are bounded separately.
    stream.expires_after(limit);
    http::async_write(stream, request, [&](error_code error, std::size_t) {
      if (error) {
        failure = error;
        failed_step = "send";
        return;
      }
      stream.expires_after(limit);
      http::async_read(stream, buffer, response, [&](error_code error, std::size_t read) {
        answer_begun = read > 0 || buffer.size() > 0;
        if (error) {
          failure = error;
          failed_step = "read";
        }
      });
    });
    io.restart();
    io.run();
    if (failed_step) return 0;
    if (!response.get().keep_alive()) disconnect();
    return static_cast<int>(response.get().result_int());
  }
};

HttpStatusClient::HttpStatusClient(double timeout) : state_(std::make_unique<State>()) {
  state_->limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(std::max(0.0, timeout)));
}

HttpStatusClient::~HttpStatusClient() { state_->disconnect(); }

int HttpStatusClient::status_code(const std::string& url) {
  const ParsedUrl parsed = parse_http_url(url);
  State& state = *state_;
  const bool reused = state.host == parsed.host && state.port == parsed.port;
  if (!reused) state.connect(parsed);
  const char* failed_step = nullptr;
  error_code failure;
  bool answer_begun = false;
  int status = state.get(parsed, failed_step, failure, answer_begun);
  if (failed_step && reused && !answer_begun && closed_before_answer(failure)) {
    // The server let the kept connection go; the request never reached it.
    state.connect(parsed);
    status = state.get(parsed, failed_step, failure, answer_begun);
  }
  if (failed_step) {
    state.disconnect();
    fail(failed_step, failure);
  }
  return status;
}

int detail::status_code(const std::string& url, double timeout) { return HttpStatusClient(timeout).status_code(url); }

}  // namespace desktop
