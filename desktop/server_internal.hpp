// The server module's declarations that only its own sources and its tests
// use: steps and texts the tests drive one by one. Not part of its interface.
#pragma once

#include "desktop/server.hpp"

namespace desktop {

namespace detail {
// The embedded server (Boost.Beast) with exactly the given options: a pool of
// up to `threads` workers (worker_pool.hpp) that run only complete requests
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
std::shared_ptr<HttpServerLike> default_server_factory(framework::Handler app, const ServerOptions& options);

// Opens and closes a TCP connection to host:port within `timeout` seconds.
// Throws std::system_error with the operating system's error.
void tcp_probe(const std::string& host, int port, double timeout);
}  // namespace detail

}  // namespace desktop
