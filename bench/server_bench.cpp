// The local web service against bare cpp-httplib, in the same run:
//   - start the guarded server over the real backend, wait until it accepts
//     connections, pass the two-probe health check and stop it, against a
//     bare cpp-httplib server bound to port 0 answering one request;
//   - requests per second to the status endpoint through guard, framework
//     and SQLite (cookie carried, one keep-alive connection), against
//     cpp-httplib answering the same bytes with no framework.
// Compare the medians (--benchmark_repetitions=N, aggregates only).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <httplib.h>

#include "desktop/backend_bootstrap.hpp"
#include "desktop/server.hpp"
#include "desktop/session_guard.hpp"

namespace {

namespace fs = std::filesystem;

// The backend, set up once on a migrated database in a private folder.
struct Backend {
  fs::path dir = fs::temp_directory_path() / ("ox-server-bench-" + std::to_string(::getpid()));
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
  ~Backend() {
    std::error_code ec;
    fs::remove_all(dir, ec);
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

void BM_GuardedStatusRequests(benchmark::State& state) {
  Backend& b = backend();
  desktop::BackgroundServer server(b.app);
  server.start();
  server.wait_until_ready();
  httplib::Client client("127.0.0.1", server.port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  const httplib::Headers cookie = {{"Cookie", std::string(desktop::SESSION_COOKIE_NAME) + "=" + b.token}};
  for (auto _ : state) {
    for (int i = 0; i < REQUESTS_PER_ITERATION; ++i) {
      auto result = client.Get(desktop::HEALTH_PATH, cookie);
      if (!result || result->status != 200) state.SkipWithError("guarded request failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * REQUESTS_PER_ITERATION);
  server.stop();
}
BENCHMARK(BM_GuardedStatusRequests)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BaselineBareStatusRequests(benchmark::State& state) {
  const std::string body = backend().status_body;
  httplib::Server server;
  server.Get(desktop::HEALTH_PATH,
             [&](const httplib::Request&, httplib::Response& res) { res.set_content(body, "application/json"); });
  server.new_task_queue = [] { return new httplib::ThreadPool(desktop::DEFAULT_THREADS); };
  server.set_tcp_nodelay(true);  // as the launcher's server does
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread loop([&] { server.listen_after_bind(); });
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  const httplib::Headers cookie = {{"Cookie", std::string(desktop::SESSION_COOKIE_NAME) + "=" + backend().token}};
  for (auto _ : state) {
    for (int i = 0; i < REQUESTS_PER_ITERATION; ++i) {
      auto result = client.Get(desktop::HEALTH_PATH, cookie);
      if (!result || result->status != 200) state.SkipWithError("baseline request failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * REQUESTS_PER_ITERATION);
  while (!server.is_running()) std::this_thread::yield();
  server.stop();
  loop.join();
}
BENCHMARK(BM_BaselineBareStatusRequests)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
