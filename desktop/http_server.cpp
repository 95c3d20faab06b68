// The embedded server on Boost.Beast and Asio. One event loop serves every
// connection; a connection waiting for bytes is an outstanding asynchronous
// read and occupies no thread, so idle and slow clients never hold a worker.
// The thread that read a whole request runs its handler inline and writes
// the answer, with no hand-over to another thread. Usually one worker is
// enough and the others are not even started: a second worker joins the
// loop only when every running worker has been held up in a handler for a
// while, up to the pool's size, and leaves again once two are free.
#include <utility>  // before Asio: Debian's Boost 1.81 with GCC 12 needs it

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/basic_stream_socket.hpp>
#include <boost/asio/basic_waitable_timer.hpp>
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

// How long every running worker must have been held up in handlers, with no
// request finished meanwhile, before another worker joins the loop.
constexpr std::chrono::milliseconds STALL_TICK{10};

// Counts what the workers do, for the watch that adds a worker when all of
// them are held up. Only atomics on a request's path: a worker tells the
// watch when it has to wake up (after a quiet spell), not on every request.
struct Workers {
  std::atomic<int> running{0};           // threads in the loop
  std::atomic<int> busy{0};              // of those, the ones in a handler now
  std::atomic<std::uint64_t> finished{0};  // handlers finished so far
  std::atomic<bool> watched{false};      // the watch is ticking
  std::mutex mutex;
  std::condition_variable wake;

  void enter() {
    busy.fetch_add(1);
    if (!watched.load() && !watched.exchange(true)) {
      std::lock_guard lock(mutex);
      wake.notify_all();
    }
  }
  void leave() {
    finished.fetch_add(1, std::memory_order_relaxed);
    busy.fetch_sub(1);
  }
};

// What every connection of one server shares; it outlives them all.
struct Service {
  framework::Handler app;
  ServerOptions options;
  Workers workers;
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
    detail::configure_parser(*parser_);
    expire_after(service_.options.head_timeout);
    http::async_read_header(socket_, buffer_, *parser_,
                            [self = shared_from_this()](error_code error, std::size_t) { self->on_head(error); });
  }

  void on_head(error_code error) {
    if (error) return unreadable(error);
    const detail::HeadDecision decision = detail::after_head(*parser_, service_.options.body_limit);
    if (decision.refuse_body) return answer(/*body_refused=*/true);
    if (!decision.read_body) return answer(false);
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
  void answer(bool body_refused) {
    detail::WireRequest& wire = parser_->get();
    framework::Request request = detail::to_framework_request(wire, service_.options.clear_untrusted_proxy_headers);
    if (body_refused) request.refuse_body();
    const bool keep_alive = wire.keep_alive() && !body_refused;
    const bool head_request = wire.method() == http::verb::head;
    std::optional<detail::WireResponse> framed;
    service_.workers.enter();
    try {
      framed = detail::to_wire_response(service_.app(request), wire.version(), head_request, keep_alive);
      service_.workers.leave();
    } catch (...) {
      service_.workers.leave();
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
  beast::flat_buffer buffer_;
  std::optional<detail::RequestParser> parser_;
  std::optional<detail::WireResponse> response_;
  std::array<char, 4096> scratch_{};
};

// Bound (and listening) when constructed, so the port is known at once.
// run() serves on its own thread, the first worker; a watch thread adds
// workers, up to the pool's size, while every running one is held up.
// close() stops the loop; run() returns as soon as every worker has left its
// current handler, and it joins them and the watch, so no thread outlives a
// return from run(). Connections still open then are closed when the server
// is destroyed.
class BeastServer final : public HttpServerLike {
 public:
  BeastServer(framework::Handler app, const ServerOptions& options)
      : service_{std::move(app), options, {}}, acceptor_(io_) {
    const tcp::endpoint endpoint(net::ip::make_address(options.host), static_cast<unsigned short>(options.port));
    acceptor_.open(endpoint.protocol());
    acceptor_.bind(endpoint);
    acceptor_.listen(net::socket_base::max_listen_connections);
    port_ = acceptor_.local_endpoint().port();
  }

  std::string effective_port() const override { return std::to_string(port_); }

  void run() override {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      running_ = true;
    }
    // Connections that came before wait in the listen backlog.
    accept();
    Workers& workers = service_.workers;
    workers.running.store(1);
    std::thread watch([this] { watch_workers(); });
    serve();
    {
      std::lock_guard lock(workers.mutex);
      stopping_ = true;
    }
    workers.wake.notify_all();
    watch.join();
    // Only the watch started them; they all see the stopped loop.
    for (auto& extra : extra_workers_) extra.join();
    std::lock_guard lock(mutex_);
    close_acceptor();
    running_ = false;
  }

  void close() override {
    std::lock_guard lock(mutex_);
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

  static void log_unexpected() {
    base::get_logger("orlavex.server").exception(std::current_exception(), "Yerel sunucuda beklenmeyen hata.");
  }

  // Sleeps while no handler runs; otherwise looks every tick whether all
  // running workers are in handlers and none finished one since the last
  // look, and then adds a worker (a parked one first).
  void watch_workers() {
    Workers& workers = service_.workers;
    const int most = std::max(1, service_.options.threads);
    std::unique_lock lock(workers.mutex);
    std::uint64_t seen = workers.finished.load();
    while (!stopping_) {
      if (!workers.watched.load()) {
        workers.wake.wait(lock, [&] { return stopping_ || workers.watched.load(); });
        continue;
      }
      workers.wake.wait_for(lock, STALL_TICK, [&] { return stopping_; });
      if (stopping_) break;
      const std::uint64_t finished = workers.finished.load();
      const int busy = workers.busy.load();
      const int running = workers.running.load();
      if (busy == 0 && finished == seen) {
        // Quiet: sleep until the next handler, unless one began meanwhile.
        workers.watched.store(false);
        if (workers.busy.load() > 0) workers.watched.store(true);
      } else if (busy >= running && finished == seen && running < most) {
        workers.running.fetch_add(1);
        if (parked_ > 0) {
          --parked_;
          ++unparked_;
          workers.wake.notify_all();
        } else {
          extra_workers_.emplace_back([this] { extra_worker(); });
        }
      }
      seen = finished;
    }
  }

  // Serves while it is needed: until the loop stops, or until, with it,
  // two running workers are out of handlers. Then it parks until the watch
  // needs it again.
  void extra_worker() {
    Workers& workers = service_.workers;
    for (;;) {
      serve_while_needed();
      std::unique_lock lock(workers.mutex);
      ++parked_;
      workers.wake.wait(lock, [&] { return stopping_ || unparked_ > 0; });
      if (stopping_) return;
      --unparked_;
    }
  }

  void serve_while_needed() {
    Workers& workers = service_.workers;
    for (;;) {
      try {
        while (!io_.stopped()) {
          io_.run_one_for(std::chrono::milliseconds(100));
          int running = workers.running.load();
          while (running - workers.busy.load() >= 2) {
            if (workers.running.compare_exchange_weak(running, running - 1)) return;
          }
        }
        workers.running.fetch_sub(1);
        return;
      } catch (...) {
        log_unexpected();
      }
    }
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
  std::optional<Socket> incoming_;  // the socket being accepted
  net::steady_timer retry_{io_};
  unsigned short port_ = 0;
  std::mutex mutex_;
  bool closed_ = false;
  bool running_ = false;
  // Under service_.workers.mutex.
  bool stopping_ = false;
  int parked_ = 0;
  int unparked_ = 0;
  std::vector<std::thread> extra_workers_;  // the watch's alone until run() joins it
};

}  // namespace

std::shared_ptr<HttpServerLike> detail::default_server_factory(framework::Handler app, const ServerOptions& options) {
  return std::make_shared<BeastServer>(std::move(app), options);
}

}  // namespace desktop
