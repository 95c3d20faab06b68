// Time from process start to the page's first finished load, under a
// private X server: the launcher's window (window_probe, which loads the
// plugin exactly as a launch does) against a minimal Qt WebEngine program
// on the same URL. Both pages come from one loopback server in this process.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.hpp"
#include "tests/support/xvfb.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* PAGE = R"(<!doctype html><html lang="tr"><head><meta charset="utf-8"><title>Orlavex</title>
<style>body{font:16px sans-serif;margin:2em}</style></head>
<body><h1>Orlavex</h1><p>Program çalışıyor.</p></body></html>)";

struct Fixture {
  testsupport::Xvfb xvfb;
  httplib::Server server;
  std::thread thread;
  std::string url;
  testsupport::TempDir work;

  Fixture() {
    server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content(PAGE, "text/html; charset=utf-8"); });
    const int port = server.bind_to_any_port("127.0.0.1");
    url = "http://127.0.0.1:" + std::to_string(port) + "/";
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  ~Fixture() {
    server.stop();
    thread.join();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Starts `args` with the window environment, waits for MARKER/loaded and
// answers the time from the start; then lets the window close.
std::optional<double> time_to_first_load(const std::vector<std::string>& args, const fs::path& marker_dir) {
  Fixture& f = fixture();
  fs::remove_all(marker_dir);
  fs::create_directories(marker_dir);
  std::map<std::string, std::string> env;
  for (char** e = ::environ; *e; ++e) {
    std::string entry = *e;
    const auto eq = entry.find('=');
    env[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
  }
  for (const auto& [name, value] : testsupport::window_test_environment(f.xvfb.display())) {
    if (value) env[name] = *value; else env.erase(name);
  }
  env["OX_WINDOW_TEST_DIR"] = marker_dir.string();
  std::vector<std::string> env_storage;
  for (const auto& [name, value] : env) env_storage.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_storage) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_storage = args;
  std::vector<char*> argv;
  for (auto& a : arg_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 0, 0);
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;
  std::optional<double> seconds;
  const auto deadline = start + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    if (fs::exists(marker_dir / "loaded")) {
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::ofstream(marker_dir / "close").put('\n');
  int status = 0;
  for (int i = 0; i < 300 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  return seconds;
}

void run(benchmark::State& state, const std::vector<std::string>& program_and_args, const char* name) {
  Fixture& f = fixture();
  if (!f.xvfb.running()) {
    state.SkipWithError("Xvfb not available");
    return;
  }
  const fs::path marker = f.work / name;
  for (auto _ : state) {
    std::vector<std::string> args = program_and_args;
    args.push_back(f.url);
    args.push_back(name == std::string("launcher") ? (f.work / "profile").string() : marker.string());
    const std::optional<double> seconds = time_to_first_load(args, marker);
    if (!seconds) {
      state.SkipWithError("the page did not load");
      return;
    }
    state.SetIterationTime(*seconds);
  }
}

void BM_FirstLoad_Baseline(benchmark::State& state) { run(state, {ORLAVEX_WINDOW_BASELINE_EXE}, "baseline"); }
void BM_FirstLoad_Launcher(benchmark::State& state) { run(state, {ORLAVEX_WINDOW_PROBE_EXE}, "launcher"); }

// Interleaved by repetition so that both see the same machine load.
BENCHMARK(BM_FirstLoad_Baseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);
BENCHMARK(BM_FirstLoad_Launcher)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);

}  // namespace
