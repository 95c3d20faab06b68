// The embedded HTTP server: serves the backend's request handler on
// 127.0.0.1 from a background thread, on a port the operating system
// assigns when the server is bound. The check from outside that the session
// guard refuses strangers and the application answers is health_check.hpp.
//
// The main thread constructs, starts, waits, checks and stops; one
// background thread runs the server loop and is its first worker; up to 5
// more join only while every running worker is held up in a handler. The
// main thread and the background thread share only BackgroundServer's
// Shared block (under its mutex) and the thread's "done" future. Logs on
// "orlavex.server"; the server itself writes no access log.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "backend/framework/app.hpp"
#include "backend/framework/http.hpp"
#include "backend/records/apps.hpp"
#include "desktop/http_server.hpp"

namespace desktop {

inline constexpr const char* HEALTH_PATH = records::STATUS_PATH;
// The hint of every failure to reach the server from this computer.
inline constexpr const char* UNREACHABLE_HINT = "Güvenlik duvarı veya antivirüs yerel bağlantıyı engelliyor olabilir.";

class BackgroundServer {
 public:
  explicit BackgroundServer(framework::Handler app, std::string host = DEFAULT_HOST,
                            int threads = DEFAULT_THREADS, ServerFactory server_factory = nullptr);
  ~BackgroundServer();  // stops
  BackgroundServer(const BackgroundServer&) = delete;
  BackgroundServer& operator=(const BackgroundServer&) = delete;

  // Binds through the factory and starts the background thread. Returns the
  // base URL. When OX_SESSION_TOKEN is set, the options carry the session
  // guard as their head check, so a request without the token is refused
  // before its body is read. ServerStartError when the factory fails (no
  // thread then).
  std::string start();
  // ServerStartError when the thread has not begun within `timeout` seconds.
  void wait_until_started(double timeout = 5.0);
  // Waits for the thread (at most 5 s), then until the port accepts a TCP
  // connection or `timeout` seconds pass. ServerStartError on failure, with
  // the last connection error as cause.
  void wait_until_ready(double timeout = 15.0);
  // Closes the server (errors ignored), waits up to 2 s for the thread and
  // leaves it behind if it does not end. A thread left behind owns the
  // server and what it shares with this object, so it never touches freed
  // memory, even after this object is gone. Any number of calls.
  void stop();

  // 0 while there is no server.
  int port() const;
  std::string base_url() const;
  const std::string& host() const { return host_; }
  int threads() const { return threads_; }
  bool has_thread() const;
  bool is_started() const;

 private:
  framework::Handler app_;
  std::string host_;
  int threads_;
  ServerFactory factory_;

  // What the background thread shares with this object; the thread keeps
  // it alive on its own if stop() has to leave the thread behind.
  struct Shared {
    std::mutex mutex;
    std::condition_variable started_cv;
    bool started = false;
    std::shared_ptr<HttpServerLike> server;
  };
  std::shared_ptr<Shared> shared_;
  std::optional<std::thread> thread_;  // main thread only
  std::shared_future<void> thread_done_;
};

}  // namespace desktop
