// The embedded server on Boost.Beast and Asio. One event loop serves every
// connection; a connection waiting for bytes is an outstanding asynchronous
// read and occupies no thread, so idle and slow clients never hold a worker.
// The thread that read a whole request runs its handler inline and writes
// the answer, with no hand-over to another thread. The workers that run the
// loop are a WorkerPool: usually one, more only while every running one is
// held up in a handler.
#include <utility>  // before Asio: Debian's Boost 1.81 with GCC 12 needs it

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/basic_stream_socket.hpp>
#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "base/thread_annotations.hpp"
#include "desktop/http_server.hpp"
#include "desktop/http_wire.hpp"
#include "desktop/logging_setup.hpp"
#include "desktop/worker_pool.hpp"

namespace desktop {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;

// Time a client has to send a whole body once its head is in, or to take an
// answer. (The head has options.head_timeout, also between requests on a
// kept-alive connection.)
constexpr std::chrono::seconds BODY_AND_WRITE_TIMEOUT{30};
// After an answer that leaves a body unread the server stops sending and
// throws away what still arrives for this long, so that closing does not
// reset the connection before the client has read the answer.
constexpr std::chrono::seconds LINGER_TIMEOUT{2};

// What every connection of one server shares; it outlives them all.
struct Service {
  framework::Handler app;
  ServerOptions options;
  WorkerPool workers;
};

// A connection's handlers run one at a time, whichever worker runs them.
using Executor = net::strand<net::io_context::executor_type>;
using Socket = net::basic_stream_socket<tcp, Executor>;
using Clock = std::chrono::steady_clock;
using Timer = net::basic_waitable_timer<Clock, net::wait_traits<Clock>, Executor>;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Socket&& socket, Service& service)
      : socket_(std::move(socket)), service_(service), timer_(socket_.get_executor()) {}

  void start() {
    net::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->read_head(); });
  }

 private:
  void read_head() {
    parser_.emplace();
    wire::configure_parser(*parser_);
    head_.reset();
    expire_after(service_.options.head_timeout);
    http::async_read_header(socket_, buffer_, *parser_,
                            [self = shared_from_this()](error_code error, std::size_t) { self->on_head(error); });
  }

  // Everything is decided from the head before any body byte is read: the
  // head check (the session guard) refuses strangers here, so their bodies
  // never take memory.
  void on_head(error_code error) {
    if (error) return unreadable(error);
    wire::WireRequest& wire = parser_->get();
    head_.emplace(wire::to_framework_request(wire, service_.options.clear_untrusted_proxy_headers));
    target_ = wire::origin_form(std::string_view(wire.target().data(), wire.target().size()));
    wire::HeadDecision decision =
        wire::after_head(*parser_, *head_, service_.options.body_limit, service_.options.head_check);
    if (decision.answer) {
      const bool head_request = wire.method() == http::verb::head;
      const bool keep_alive = decision.keep_alive;
      return write(wire::to_wire_response(std::move(*decision.answer), wire.version(), head_request, keep_alive),
                   keep_alive);
    }
    if (decision.refuse_body) return answer(/*body_refused=*/true);
    if (!decision.read_body) return answer(false);
    if (!decision.send_continue) return read_body();
    interim_.emplace(http::status::continue_, wire.version());
    expire_after(BODY_AND_WRITE_TIMEOUT);
    http::async_write(socket_, *interim_, [self = shared_from_this()](error_code error, std::size_t) {
      self->interim_.reset();
      if (error) return self->close();
      self->read_body();
    });
  }

  void read_body() {
    expire_after(BODY_AND_WRITE_TIMEOUT);
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this()](error_code error, std::size_t) { self->on_body(error); });
  }

  void on_body(error_code error) {
    if (error == http::error::body_limit) return answer(/*body_refused=*/true);
    if (error) return unreadable(error);
    answer(false);
  }

  // Runs the handler chain (the guard first) on this worker and writes the
  // answer. A refused body is never read, so the connection ends after it.
  // The request is the head as it came, with the body: fields of a chunked
  // body's trailer never reach the handlers.
  void answer(bool body_refused) {
    wire::WireRequest& wire = parser_->get();
    framework::Request request(head_->method(), target_, head_->headers(), std::move(wire.body()));
    head_.reset();
    if (body_refused) request.refuse_body();
    const bool keep_alive = wire.keep_alive() && !body_refused;
    const bool head_request = wire.method() == http::verb::head;
    std::optional<wire::WireResponse> framed;
    service_.workers.enter();
    try {
      framed = wire::to_wire_response(service_.app(request), wire.version(), head_request, keep_alive);
      service_.workers.leave();
    } catch (...) {
      service_.workers.leave();
      base::get_logger(framework::REQUEST_LOGGER)
          .exception(std::current_exception(), "İstek işlenemedi: %s %s", request.method(), request.path());
      framed = wire::to_wire_response(framework::error_response(500, "server_error", "Beklenmeyen bir hata oluştu."),
                                        wire.version(), head_request, keep_alive);
    }
    write(std::move(*framed), keep_alive);
  }

  void unreadable(error_code error) {
    std::optional<framework::Response> response = wire::unreadable_request_answer(error);
    if (!response) return close();
    write(wire::to_wire_response(std::move(*response), 11, false, false), false);
  }

  void write(wire::WireResponse response, bool keep_alive) {
    if (service_.options.ident) response.set(http::field::server, *service_.options.ident);
    response_.emplace(std::move(response));
    expire_after(BODY_AND_WRITE_TIMEOUT);
    http::async_write(socket_, *response_, [self = shared_from_this(), keep_alive](error_code error, std::size_t) {
      self->response_.reset();
      if (error) return self->close();
      if (keep_alive) return self->read_head();
      self->linger();
    });
  }

  void linger() {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    expire_after(LINGER_TIMEOUT);
    discard();
  }

  void discard() {
    socket_.async_read_some(net::buffer(scratch_), [self = shared_from_this()](error_code error, std::size_t) {
      if (error) return self->close();
      self->discard();
    });
  }

  void close() {
    error_code ignored;
    socket_.close(ignored);
    timer_.cancel();
  }

  // The wait now under way must end by `timeout` from now, or the
  // connection is closed. Most calls only move the deadline later, which
  // costs nothing: the armed timer finds the new deadline when it fires and
  // waits again. Only a deadline earlier than the armed one re-arms it.
  void expire_after(Clock::duration timeout) {
    deadline_ = Clock::now() + timeout;
    if (armed_ && timer_.expiry() <= deadline_) return;
    armed_ = true;
    timer_.expires_at(deadline_);  // cancels the wait for the later deadline
    wait_for_deadline();
  }

  // Holds the connection weakly: a connection with no read or write under
  // way is finished, and its timer must not keep it.
  void wait_for_deadline() {
    timer_.async_wait([weak = weak_from_this()](error_code error) {
      if (error == net::error::operation_aborted) return;  // re-armed or closed
      const std::shared_ptr<Connection> self = weak.lock();
      if (!self) return;
      if (Clock::now() < self->deadline_) {
        self->timer_.expires_at(self->deadline_);
        return self->wait_for_deadline();
      }
      self->armed_ = false;
      // Ends the read or write under way with an error, which closes.
      error_code ignored;
      self->socket_.close(ignored);
    });
  }

  Socket socket_;
  Service& service_;
  Timer timer_;
  Clock::time_point deadline_{};
  bool armed_ = false;
  // Bounded: a head, chunk line or trailer that does not fit fails the read.
  beast::flat_buffer buffer_{wire::MAX_READ_BUFFER_BYTES};
  std::optional<wire::RequestParser> parser_;
  std::optional<framework::Request> head_;  // from the head until the answer
  std::string target_;                      // the head's, in origin form
  std::optional<http::response<http::empty_body>> interim_;  // "100 Continue"
  std::optional<wire::WireResponse> response_;
  std::array<char, 4096> scratch_{};
};

// Bound (and listening) when constructed, so the port is known at once.
// run() serves on its own thread, the pool's first worker. close() stops the
// loop; run() returns as soon as every worker has left its current handler,
// and the pool joins them all first, so no thread outlives a return from
// run(). Connections still open then are closed when the server is
// destroyed.
class BeastServer final : public HttpServerLike {
 public:
  BeastServer(framework::Handler app, const ServerOptions& options)
      : service_{std::move(app), options,
                 WorkerPool(options.threads, WorkerPool::Work{[this] { serve(); }, [this] { return serve_one(); }})},
        acceptor_(io_) {
    const tcp::endpoint endpoint(net::ip::make_address(options.host), static_cast<unsigned short>(options.port));
    acceptor_.open(endpoint.protocol());
    acceptor_.bind(endpoint);
    acceptor_.listen(net::socket_base::max_listen_connections);
    port_ = acceptor_.local_endpoint().port();
  }

  std::string effective_port() const override { return std::to_string(port_); }

  void run() override {
    {
      base::MutexLock lock(mutex_);
      if (closed_) return;
      running_ = true;
    }
    // Connections that came before wait in the listen backlog.
    accept();
    service_.workers.serve();
    base::MutexLock lock(mutex_);
    close_acceptor();
    running_ = false;
  }

  void close() override {
    base::MutexLock lock(mutex_);
    closed_ = true;
    // While run() serves, the acceptor is the loop's; run() closes it once
    // the workers have stopped.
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
        log_unexpected();
      }
    }
  }

  bool serve_one() {
    try {
      io_.run_one_for(std::chrono::milliseconds(100));
    } catch (...) {
      log_unexpected();
    }
    return !io_.stopped();
  }

  static void log_unexpected() {
    base::get_logger("orlavex.server").exception(std::current_exception(), "Yerel sunucuda beklenmeyen hata.");
  }

  void accept() {
    incoming_.emplace(net::make_strand(io_));
    acceptor_.async_accept(*incoming_, [this](error_code error) {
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
      incoming_->set_option(tcp::no_delay(true), ignored);
      std::make_shared<Connection>(std::move(*incoming_), service_)->start();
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
  std::optional<Socket> incoming_;  // the socket being accepted (the loop's)
  net::steady_timer retry_{io_};
  unsigned short port_ = 0;
  base::Mutex mutex_;
  bool closed_ ORLAVEX_GUARDED_BY(mutex_) = false;
  bool running_ ORLAVEX_GUARDED_BY(mutex_) = false;
};

}  // namespace

std::shared_ptr<HttpServerLike> make_http_server(framework::Handler app, const ServerOptions& options) {
  return std::make_shared<BeastServer>(std::move(app), options);
}

}  // namespace desktop
