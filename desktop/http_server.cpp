// The embedded server on Boost.Beast and Asio. One io_context is run by the
// pool of worker threads; a connection waiting for bytes is an outstanding
// asynchronous read and occupies no thread, so idle and slow clients never
// hold a worker. A worker is busy only while it runs the handler for a
// request whose head (and body, when it fits the route's limit) is complete.
// Each connection's operations run on a strand of their own.
#include <utility>  // before Asio: Debian's Boost 1.81 with GCC 12 needs it

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "desktop/http_wire.hpp"
#include "desktop/logging_setup.hpp"
#include "desktop/server.hpp"

namespace desktop {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;

// Time a client has to send a whole request head, counted from when the
// server starts waiting for it (also between requests on a kept-alive
// connection), and for a body or for taking an answer.
constexpr std::chrono::seconds BODY_AND_WRITE_TIMEOUT{30};
// After an answer that leaves a body unread the server stops sending and
// throws away what still arrives for this long, so that closing does not
// reset the connection before the client has read the answer.
constexpr std::chrono::seconds LINGER_TIMEOUT{2};

// What every connection of one server shares; it outlives them all.
struct Service {
  framework::Handler app;
  ServerOptions options;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket&& socket, const Service& service) : stream_(std::move(socket)), service_(service) {}

  void start() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_head(); });
  }

 private:
  void read_head() {
    parser_.emplace();
    detail::configure_parser(*parser_);
    stream_.expires_after(service_.options.head_timeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](error_code error, std::size_t) { self->on_head(error); });
  }

  void on_head(error_code error) {
    if (error) return unreadable(error);
    const detail::HeadDecision decision = detail::after_head(*parser_, service_.options.body_limit);
    if (decision.refuse_body) return answer(/*body_refused=*/true);
    if (!decision.read_body) return answer(false);
    stream_.expires_after(BODY_AND_WRITE_TIMEOUT);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](error_code error, std::size_t) { self->on_body(error); });
  }

  void on_body(error_code error) {
    if (error == http::error::body_limit) return answer(/*body_refused=*/true);
    if (error) return unreadable(error);
    answer(false);
  }

  // Runs the handler chain (the guard first) on this worker and writes the
  // answer. A refused body is never read, so the connection ends after it.
  void answer(bool body_refused) {
    detail::WireRequest& wire = parser_->get();
    framework::Request request = detail::to_framework_request(wire, service_.options.clear_untrusted_proxy_headers);
    if (body_refused) request.refuse_body();
    const bool keep_alive = wire.keep_alive() && !body_refused;
    const bool head_request = wire.method() == http::verb::head;
    std::optional<detail::WireResponse> framed;
    try {
      framed = detail::to_wire_response(service_.app(request), wire.version(), head_request, keep_alive);
    } catch (...) {
      base::get_logger(framework::REQUEST_LOGGER)
          .exception(std::current_exception(), "İstek işlenemedi: %s %s", request.method(), request.path());
      framed = detail::to_wire_response(framework::error_response(500, "server_error", "Beklenmeyen bir hata oluştu."),
                                        wire.version(), head_request, keep_alive);
    }
    write(std::move(*framed), keep_alive);
  }

  void unreadable(error_code error) {
    std::optional<framework::Response> response = detail::unreadable_request_answer(error);
    if (!response) return close();
    write(detail::to_wire_response(std::move(*response), 11, false, false), false);
  }

  void write(detail::WireResponse response, bool keep_alive) {
    if (service_.options.ident) response.set(http::field::server, *service_.options.ident);
    response_.emplace(std::move(response));
    stream_.expires_after(BODY_AND_WRITE_TIMEOUT);
    http::async_write(stream_, *response_, [self = shared_from_this(), keep_alive](error_code error, std::size_t) {
      self->response_.reset();
      if (error) return self->close();
      if (keep_alive) return self->read_head();
      self->linger();
    });
  }

  void linger() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(LINGER_TIMEOUT);
    discard();
  }

  void discard() {
    stream_.async_read_some(net::buffer(scratch_), [self = shared_from_this()](error_code error, std::size_t) {
      if (error) return self->close();
      self->discard();
    });
  }

  void close() {
    error_code ignored;
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  const Service& service_;
  beast::flat_buffer buffer_;
  std::optional<detail::RequestParser> parser_;
  std::optional<detail::WireResponse> response_;
  std::array<char, 4096> scratch_{};
};

// Bound (and listening) when constructed, so the port is known at once.
// close() stops the io_context; run() returns as soon as every worker has
// left its current handler, and it joins them, so no worker outlives a
// return from run(). Connections still open then are closed when the server
// is destroyed.
class BeastServer final : public HttpServerLike {
 public:
  BeastServer(framework::Handler app, const ServerOptions& options)
      : service_{std::move(app), options}, acceptor_(io_) {
    const tcp::endpoint endpoint(net::ip::make_address(options.host), static_cast<unsigned short>(options.port));
    acceptor_.open(endpoint.protocol());
    acceptor_.bind(endpoint);
    acceptor_.listen(net::socket_base::max_listen_connections);
    port_ = acceptor_.local_endpoint().port();
    accept();
  }

  std::string effective_port() const override { return std::to_string(port_); }

  void run() override {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      running_ = true;
    }
    const int threads = std::max(1, service_.options.threads);
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(threads - 1));
    for (int i = 1; i < threads; ++i) workers.emplace_back([this] { serve(); });
    serve();
    for (auto& worker : workers) worker.join();
    std::lock_guard lock(mutex_);
    close_acceptor();
    running_ = false;
  }

  void close() override {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // While the workers run, the acceptor is theirs; run() closes it once
    // they have stopped.
    if (!running_) close_acceptor();
    io_.stop();
  }

 private:
  // A failure that escapes one handler ends that handler's connection, not
  // the server: the worker goes back to the loop.
  void serve() {
    for (;;) {
      try {
        io_.run();
        return;
      } catch (...) {
        base::get_logger("orlavex.server").exception(std::current_exception(), "Yerel sunucuda beklenmeyen hata.");
      }
    }
  }

  void accept() {
    acceptor_.async_accept(net::make_strand(io_), [this](error_code error, tcp::socket socket) {
      if (error == net::error::operation_aborted || !acceptor_.is_open()) return;
      if (error) {
        // Out of descriptors, for instance: try again a little later
        // instead of spinning.
        retry_.expires_after(std::chrono::milliseconds(100));
        retry_.async_wait([this](error_code) { accept(); });
        return;
      }
      error_code ignored;
      // Head and body may leave in separate segments; with Nagle's
      // algorithm a kept-alive client would wait for a delayed ACK.
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<Connection>(std::move(socket), service_)->start();
      accept();
    });
  }

  void close_acceptor() {
    error_code ignored;
    acceptor_.close(ignored);
  }

  // Declared first: destroyed last, after the pending handlers (and the
  // connections they hold) went with it.
  net::io_context io_;
  Service service_;
  tcp::acceptor acceptor_;
  net::steady_timer retry_{io_};
  unsigned short port_ = 0;
  std::mutex mutex_;
  bool closed_ = false;
  bool running_ = false;
};

}  // namespace

std::shared_ptr<HttpServerLike> _default_server_factory(framework::Handler app, const ServerOptions& options) {
  return std::make_shared<BeastServer>(std::move(app), options);
}

}  // namespace desktop
