// The local web service against bare cpp-httplib, in the same run:
//   - start the guarded server over the real backend, wait until it accepts
//     connections, pass the two-probe health check and stop it, against a
//     bare cpp-httplib server bound to port 0 answering one request;
//   - requests per second to the status endpoint through guard, framework
//     and SQLite (cookie carried, one keep-alive connection), against
//     cpp-httplib answering the same bytes with no framework;
//   - the same two under load: wrk on loopback, several connections at once,
//     the cookie on every request (req_per_s counter of each run).
// Compare the medians (--benchmark_repetitions=N, aggregates only).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "desktop/backend_bootstrap.hpp"
#include "desktop/server.hpp"
#include "desktop/session_guard.hpp"
#include "tests/support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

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

// Each repetition loads both servers one after the other, so that drift in
// the machine's load touches both alike; the ratio is the figure to read.
void BM_WrkGuardedVersusBareStatus(benchmark::State& state) {
  Backend& b = backend();
  desktop::BackgroundServer guarded(b.app);
  guarded.start();
  guarded.wait_until_ready();
  BareStatusServer bare(b.status_body);
  double guarded_rate = 0;
  double bare_rate = 0;
  for (auto _ : state) {
    guarded_rate = wrk_requests_per_second(guarded.port(), b.token);
    bare_rate = wrk_requests_per_second(bare.port(), b.token);
    if (guarded_rate < 0 || bare_rate < 0) {
      state.SkipWithError("wrk missing, or its run had errors");
      break;
    }
  }
  guarded.stop();
  state.counters["guarded_req_per_s"] = guarded_rate;
  state.counters["bare_req_per_s"] = bare_rate;
  state.counters["ratio"] = bare_rate > 0 ? guarded_rate / bare_rate : 0;
}
BENCHMARK(BM_WrkGuardedVersusBareStatus)->Iterations(1)->Repetitions(7)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
