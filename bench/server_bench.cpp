// The local web service against two bare servers, in the same run: cpp-httplib
// (what the launcher used to embed) and Boost.Beast with nothing on top.
//   - start the guarded server over the real backend, wait until it accepts
//     connections, pass the two-probe health check and stop it, against a
//     bare cpp-httplib server bound to port 0 answering one request;
//   - requests per second to the status endpoint through guard, framework
//     and SQLite (cookie carried, one keep-alive connection), against
//     cpp-httplib answering the same bytes with no framework;
//   - the same under load: wrk on loopback, several connections at once,
//     the cookie on every request, against both bare servers;
//   - the 99th percentile latency of a request with the token while 200
//     connections sit idle on the server, against the same without them.
// Compare the medians (--benchmark_repetitions=N, aggregates only).
#include <utility>  // before Asio: Debian's Boost 1.81 with GCC 12 needs it

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <httplib.h>

#include "desktop/backend_bootstrap.hpp"
#include "desktop/health_check.hpp"
#include "desktop/http_client.hpp"
#include "desktop/server.hpp"
#include "desktop/session_guard.hpp"
#include "tests/support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

// The backend, set up once on a migrated database in a private folder.
struct Backend {
  testsupport::TempDir dir;
  std::string token = desktop::generate_session_token();
  framework::Handler app;
  std::string status_body;

  Backend() {
    fs::create_directories(dir / "data");
    setenv(desktop::ENV_TOKEN, token.c_str(), 1);
    const fs::path root = ORLAVEX_SOURCE_ROOT;
    setenv("OX_FRONTEND_DIR", (root / "frontend" / "dist").c_str(), 1);
    desktop::prepare_backend(root / "backend", dir / "data");
    desktop::run_migrations();
    app = desktop::build_web_application();
    desktop::assert_session_guard_installed();
    status_body = app(framework::Request("GET", std::string(desktop::HEALTH_PATH) + "?t=" + token)).body;
  }
};

Backend& backend() {
  static Backend instance;
  return instance;
}

void BM_GuardedServerStartAndHealthCheck(benchmark::State& state) {
  Backend& b = backend();
  for (auto _ : state) {
    desktop::BackgroundServer server(b.app);
    const std::string base = server.start();
    server.wait_until_ready();
    desktop::check_health(base, b.token);
    server.stop();
  }
}
BENCHMARK(BM_GuardedServerStartAndHealthCheck)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BaselineBareServerOneRequest(benchmark::State& state) {
  const std::string body = backend().status_body;
  for (auto _ : state) {
    httplib::Server server;
    server.Get("/", [&](const httplib::Request&, httplib::Response& res) { res.set_content(body, "application/json"); });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread loop([&] { server.listen_after_bind(); });
    httplib::Client client("127.0.0.1", port);
    auto result = client.Get("/");
    while (!server.is_running()) std::this_thread::yield();
    server.stop();
    loop.join();
    if (!result || result->status != 200) state.SkipWithError("baseline request failed");
  }
}
BENCHMARK(BM_BaselineBareServerOneRequest)->UseRealTime()->Unit(benchmark::kMillisecond);

constexpr int REQUESTS_PER_ITERATION = 200;
constexpr int WRK_CONNECTIONS = 4;  // fewer than the server's 6 workers: none waits for a free one
constexpr int WRK_SECONDS = 3;

// cpp-httplib answering the status endpoint's bytes with nothing in between.
class BareStatusServer {
 public:
  explicit BareStatusServer(const std::string& body) {
    server_.Get(desktop::HEALTH_PATH,
                [body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "application/json"); });
    server_.new_task_queue = [] { return new httplib::ThreadPool(desktop::DEFAULT_THREADS); };
    server_.set_tcp_nodelay(true);  // as the launcher's server does
    port_ = server_.bind_to_any_port("127.0.0.1");
    loop_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~BareStatusServer() {
    server_.stop();
    loop_.join();
  }
  int port() const { return port_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread loop_;
};

// Boost.Beast answering the status endpoint's bytes with nothing in between:
// one io_context on DEFAULT_THREADS threads, keep-alive, TCP_NODELAY.
class BareBeastServer {
 public:
  explicit BareBeastServer(std::string body) : body_(std::move(body)), acceptor_(io_) {
    const tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.bind(endpoint);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    accept();
    for (int i = 0; i < desktop::DEFAULT_THREADS; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~BareBeastServer() {
    io_.stop();
    for (auto& thread : threads_) thread.join();
  }
  int port() const { return port_; }

 private:
  struct Connection : std::enable_shared_from_this<Connection> {
    Connection(tcp::socket socket, const std::string& body) : stream(std::move(socket)), body(body) {}
    void read() {
      request = {};
      http::async_read(stream, buffer, request, [self = shared_from_this()](boost::beast::error_code error, std::size_t) {
        if (error) return;
        self->response = {};
        self->response.result(http::status::ok);
        self->response.version(self->request.version());
        self->response.set(http::field::content_type, "application/json");
        self->response.body() = self->body;
        self->response.keep_alive(self->request.keep_alive());
        self->response.prepare_payload();
        http::async_write(self->stream, self->response, [self](boost::beast::error_code error, std::size_t) {
          if (!error && self->response.keep_alive()) self->read();
        });
      });
    }
    boost::beast::tcp_stream stream;
    const std::string& body;
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::response<http::string_body> response;
  };

  void accept() {
    acceptor_.async_accept(boost::asio::make_strand(io_), [this](boost::beast::error_code error, tcp::socket socket) {
      if (error) return;
      socket.set_option(tcp::no_delay(true));
      std::make_shared<Connection>(std::move(socket), body_)->read();
      accept();
    });
  }

  std::string body_;
  boost::asio::io_context io_;
  tcp::acceptor acceptor_;
  int port_ = 0;
  std::vector<std::thread> threads_;
};

// REQUESTS_PER_ITERATION status requests an iteration, one after the
// other on one keep-alive connection, the cookie on each.
void request_status_one_by_one(benchmark::State& state, int port, const std::string& token) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  const httplib::Headers cookie = {{"Cookie", std::string(desktop::SESSION_COOKIE_NAME) + "=" + token}};
  for (auto _ : state) {
    for (int i = 0; i < REQUESTS_PER_ITERATION; ++i) {
      auto result = client.Get(desktop::HEALTH_PATH, cookie);
      if (!result || result->status != 200) state.SkipWithError("status request failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * REQUESTS_PER_ITERATION);
}

void BM_GuardedStatusRequests(benchmark::State& state) {
  Backend& b = backend();
  desktop::BackgroundServer server(b.app);
  server.start();
  server.wait_until_ready();
  request_status_one_by_one(state, server.port(), b.token);
  server.stop();
}
BENCHMARK(BM_GuardedStatusRequests)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BaselineBareStatusRequests(benchmark::State& state) {
  BareStatusServer bare(backend().status_body);
  request_status_one_by_one(state, bare.port(), backend().token);
}
BENCHMARK(BM_BaselineBareStatusRequests)->UseRealTime()->Unit(benchmark::kMillisecond);


// Requests per second wrk reaches against `port`, or a negative value when
// wrk is missing or fails.
double wrk_requests_per_second(int port, const std::string& token) {
  const std::string command = "wrk -t1 -c" + std::to_string(WRK_CONNECTIONS) + " -d" + std::to_string(WRK_SECONDS) +
                              "s -H 'Cookie: " + desktop::SESSION_COOKIE_NAME + "=" + token + "' http://127.0.0.1:" +
                              std::to_string(port) + desktop::HEALTH_PATH + " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> out(::popen(command.c_str(), "r"), ::pclose);
  if (!out) return -1;
  std::string text;
  char chunk[4096];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, out.get())) text.append(chunk, n);
  // Only answers wrk counted as errors (non-2xx, socket errors) spoil a run.
  if (text.find("Non-2xx") != std::string::npos || text.find("Socket errors") != std::string::npos) return -1;
  const std::size_t at = text.find("Requests/sec:");
  if (at == std::string::npos) return -1;
  return std::strtod(text.c_str() + at + 13, nullptr);
}

// Each repetition loads the three servers one after the other, so that drift
// in the machine's load touches all alike; the ratios are the figures to read.
void BM_WrkGuardedVersusBareStatus(benchmark::State& state) {
  Backend& b = backend();
  desktop::BackgroundServer guarded(b.app);
  guarded.start();
  guarded.wait_until_ready();
  BareStatusServer bare(b.status_body);
  BareBeastServer beast(b.status_body);
  double guarded_rate = 0;
  double bare_rate = 0;
  double beast_rate = 0;
  for (auto _ : state) {
    guarded_rate = wrk_requests_per_second(guarded.port(), b.token);
    bare_rate = wrk_requests_per_second(bare.port(), b.token);
    beast_rate = wrk_requests_per_second(beast.port(), b.token);
    if (guarded_rate < 0 || bare_rate < 0 || beast_rate < 0) {
      state.SkipWithError("wrk missing, or its run had errors");
      break;
    }
  }
  guarded.stop();
  state.counters["guarded_req_per_s"] = guarded_rate;
  state.counters["httplib_req_per_s"] = bare_rate;
  state.counters["beast_req_per_s"] = beast_rate;
  state.counters["ratio_httplib"] = bare_rate > 0 ? guarded_rate / bare_rate : 0;
  state.counters["ratio_beast"] = beast_rate > 0 ? guarded_rate / beast_rate : 0;
}
BENCHMARK(BM_WrkGuardedVersusBareStatus)->Iterations(1)->Repetitions(7)->UseRealTime()->Unit(benchmark::kMillisecond);

constexpr int LATENCY_SAMPLES = 1000;
constexpr int IDLE_CONNECTIONS = 200;

// The 99th percentile, in microseconds, of LATENCY_SAMPLES status requests
// with the cookie, one at a time on one keep-alive connection.
double p99_status_latency_us(int port, const std::string& token) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  const httplib::Headers cookie = {{"Cookie", std::string(desktop::SESSION_COOKIE_NAME) + "=" + token}};
  std::vector<double> micros;
  micros.reserve(LATENCY_SAMPLES);
  for (int i = 0; i < LATENCY_SAMPLES; ++i) {
    const auto begin = std::chrono::steady_clock::now();
    auto result = client.Get(desktop::HEALTH_PATH, cookie);
    const auto end = std::chrono::steady_clock::now();
    if (!result || result->status != 200) return -1;
    micros.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
  }
  std::sort(micros.begin(), micros.end());
  return micros[static_cast<std::size_t>(LATENCY_SAMPLES * 99 / 100)];
}

// Each repetition measures without and then with IDLE_CONNECTIONS idle
// connections open (connected, nothing sent) on the same server.
void BM_P99WithIdleConnections(benchmark::State& state) {
  Backend& b = backend();
  desktop::BackgroundServer guarded(b.app);
  guarded.start();
  guarded.wait_until_ready();
  double quiet = 0;
  double crowded = 0;
  for (auto _ : state) {
    quiet = p99_status_latency_us(guarded.port(), b.token);
    boost::asio::io_context io;
    std::vector<tcp::socket> idle;
    for (int i = 0; i < IDLE_CONNECTIONS; ++i) {
      idle.emplace_back(io);
      idle.back().connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"),
                                        static_cast<unsigned short>(guarded.port())));
    }
    crowded = p99_status_latency_us(guarded.port(), b.token);
    if (quiet < 0 || crowded < 0) {
      state.SkipWithError("status request failed");
      break;
    }
  }
  guarded.stop();
  state.counters["p99_us"] = quiet;
  state.counters["p99_idle_us"] = crowded;
  state.counters["ratio"] = quiet > 0 ? crowded / quiet : 0;
}
BENCHMARK(BM_P99WithIdleConnections)->Iterations(1)->Repetitions(7)->UseRealTime()->Unit(benchmark::kMillisecond);

constexpr int PASSWORD_CLIENTS = 8;

// Each repetition measures the status endpoint's p99 without and then with
// PASSWORD_CLIENTS clients sending wrong passwords to the unlock route, one
// after the other each, so that one key derivation at the default cost
// always runs. Only one derivation runs at a time and the others are told
// 429 at once, so the status requests should keep their unloaded time.
void BM_P99WhilePasswordRequestsWait(benchmark::State& state) {
  Backend& b = backend();
  const std::string cookie = std::string(desktop::SESSION_COOKIE_NAME) + "=" + b.token;
  static const bool password_set = [&] {
    const framework::Response set =
        b.app(framework::Request("POST", "/api/v1/guvenlik/parola/", {{"Cookie", cookie}, {"Content-Type", "application/json"}},
                                 R"({"parola":"okul disiplin 2025"})"));
    return set.status == 201;
  }();
  if (!password_set) {
    state.SkipWithError("the password could not be set");
    return;
  }
  desktop::BackgroundServer guarded(b.app);
  guarded.start();
  guarded.wait_until_ready();
  double quiet = 0;
  double loaded = 0;
  std::atomic<long> busy_answers{0};
  std::atomic<long> derivations{0};
  for (auto _ : state) {
    quiet = p99_status_latency_us(guarded.port(), b.token);
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int i = 0; i < PASSWORD_CLIENTS; ++i) {
      clients.emplace_back([&] {
        httplib::Client client("127.0.0.1", guarded.port());
        client.set_keep_alive(true);
        client.set_read_timeout(60, 0);
        while (!stop.load()) {
          auto result = client.Post("/api/v1/guvenlik/ac/", {{"Cookie", cookie}}, R"({"parola":"yanlis parola 2025"})",
                                    "application/json");
          if (result && result->status == 429) {
            busy_answers.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          } else if (result && result->status == 403) {
            derivations.fetch_add(1);
          }
        }
      });
    }
    // Let the first derivation begin.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    loaded = p99_status_latency_us(guarded.port(), b.token);
    stop.store(true);
    for (auto& client : clients) client.join();
    if (quiet < 0 || loaded < 0) {
      state.SkipWithError("status request failed");
      break;
    }
  }
  guarded.stop();
  state.counters["p99_us"] = quiet;
  state.counters["p99_password_load_us"] = loaded;
  state.counters["ratio"] = quiet > 0 ? loaded / quiet : 0;
  state.counters["answers_429"] = static_cast<double>(busy_answers.load());
  state.counters["derivations"] = static_cast<double>(derivations.load());
}
BENCHMARK(BM_P99WhilePasswordRequestsWait)->Iterations(1)->Repetitions(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
