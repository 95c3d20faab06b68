// The embedded HTTP server (Boost.Beast): what the launcher asks of a server,
// the options it is built with, and the one the launcher runs. The thread
// that runs it and the checks around it are server.hpp's.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "backend/framework/app.hpp"
#include "backend/framework/http.hpp"

namespace desktop {

inline constexpr const char* DEFAULT_HOST = "127.0.0.1";
inline constexpr int DEFAULT_THREADS = 6;
// The surface of an embedded HTTP server that the launcher uses.
class HttpServerLike {
 public:
  virtual ~HttpServerLike() = default;
  // The port it listens on, as decimal text (readers convert it).
  virtual std::string effective_port() const = 0;
  // Serves until closed; blocks the calling thread.
  virtual void run() = 0;
  // Stops serving and makes run() return (also when run() has not begun
  // yet: it then returns at once). May throw std::system_error.
  virtual void close() = 0;
};

struct ServerOptions {
  std::string host = DEFAULT_HOST;
  int port = 0;
  int threads = DEFAULT_THREADS;
  // Text of the "Server" header; absent: the server names itself nowhere.
  std::optional<std::string> ident;
  // Drop Forwarded, X-Forwarded-*, X-Real-IP and X-Client-IP from requests
  // before the handler sees them: no proxy stands in front of this server.
  bool clear_untrusted_proxy_headers = true;
  // The largest body taken for a request, asked with its head before the
  // body is read: the framework's route table unless a caller says
  // otherwise. A larger declared body is left unread and the request goes
  // on marked as refused (the guard still judges it first); the connection
  // ends after the answer.
  std::function<std::size_t(const framework::Request& head)> body_limit = framework::body_limit;
  // Judges a request from its head (the request without its body) before
  // any body byte is read: an answer is sent as it is, the body is left
  // unread and the connection ends. Absent: every head goes on.
  std::function<std::optional<framework::Response>(const framework::Request& head)> head_check;
  // A connection that has not sent a whole request head this long after
  // the server began waiting for it is closed.
  std::chrono::milliseconds head_timeout{5000};
};

// Returns a server that is already bound, so its effective_port is known.
using ServerFactory =
    std::function<std::shared_ptr<HttpServerLike>(framework::Handler app, const ServerOptions& options)>;

// The embedded server with exactly the given options: a pool of up to
// `options.threads` workers (worker_pool.hpp) that run only complete requests
// (waiting connections hold none); run()'s thread is the first, and another
// starts only when every running one has been in a handler for a while with
// none finished. Every request whatever its method or path is handed to `app`;
// keep-alive, TCP_NODELAY, no access log, whole answers only (no ranges).
// `options.head_check` judges each head before any body byte is read. A
// request head over 64 KiB gets 431 and a malformed request 400 (an
// HTTP/1.1 request without Host, two Host fields, a chunk line or trailer
// over 72 KiB among them), all without reaching `app`; the connection ends
// after either. Targets in absolute form are served by their path;
// "Expect: 100-continue" gets "100 Continue" before a body that is read.
// Throws boost::system::system_error when the address cannot be bound.
std::shared_ptr<HttpServerLike> make_http_server(framework::Handler app, const ServerOptions& options);

}  // namespace desktop
