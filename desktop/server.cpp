#include "desktop/server.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "data/errors.hpp"
#include "desktop/logging_setup.hpp"
#include "desktop/server_probe.hpp"
#include "desktop/session_guard.hpp"

namespace desktop {

namespace {

using Clock = std::chrono::steady_clock;

base::Logger& log() { return base::get_logger("orlavex.server"); }


}  // namespace

// --- BackgroundServer --------------------------------------------------------

BackgroundServer::BackgroundServer(framework::Handler app, std::string host, int threads,
                                   ServerFactory server_factory)
    : app_(std::move(app)),
      host_(std::move(host)),
      threads_(threads),
      factory_(server_factory ? std::move(server_factory) : ServerFactory(make_http_server)),
      shared_(std::make_shared<Shared>()) {}

BackgroundServer::~BackgroundServer() {
  try {
    stop();
  } catch (...) {
    // A destructor must not throw; stop() already ignores close errors.
  }
}

std::string BackgroundServer::start() {
  std::shared_ptr<HttpServerLike> server;
  try {
    // Port 0, no server identification, forwarding headers cleared: the
    // options' defaults.
    ServerOptions options;
    options.host = host_;
    options.threads = threads_;
    options.head_check = head_guard_from_environment();
    server = factory_(app_, options);
    if (!server) throw std::runtime_error("the server factory returned no server");
  } catch (...) {
    throw data::ServerStartError("Program başlatılamadı: yerel sunucu ayağa kalkmadı.",
                           "Bilgisayarı yeniden başlatıp deneyin; sorun sürerse günlük dosyasına bakın.",
                           std::current_exception());
  }
  {
    std::lock_guard lock(shared_->mutex);
    shared_->server = server;
  }
  auto done = std::make_shared<std::promise<void>>();
  thread_done_ = done->get_future().share();
  // The thread owns shared state only, so it may outlive this object when
  // stop() leaves it behind.
  thread_.emplace([shared = shared_, done] {
    std::shared_ptr<HttpServerLike> running;
    {
      std::lock_guard lock(shared->mutex);
      shared->started = true;
      running = shared->server;
    }
    shared->started_cv.notify_all();
    try {
      if (running) running->run();
    } catch (...) {
      base::get_logger("orlavex.server").exception(std::current_exception(), "Yerel sunucu durdu.");
    }
    done->set_value();
  });
  log().info("Yerel sunucu başladı (port %d).", port());
  return base_url();
}

void BackgroundServer::wait_until_started(double timeout) {
  std::unique_lock lock(shared_->mutex);
  const auto limit = std::chrono::duration<double>(std::max(0.0, timeout));
  if (!shared_->started_cv.wait_for(lock, limit, [&] { return shared_->started; })) {
    throw data::ServerStartError("Program başlatılamadı: yerel sunucu yanıt vermedi.");
  }
}

void BackgroundServer::wait_until_ready(double timeout) {
  wait_until_started(std::min(timeout, 5.0));
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(std::max(0.0, timeout)));
  std::exception_ptr last_error;
  const int target_port = port();
  while (Clock::now() < deadline) {
    try {
      tcp_probe(host_, target_port, 1.0);
      return;
    } catch (const std::system_error&) {
      last_error = std::current_exception();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  throw data::ServerStartError("Program başlatılamadı: yerel sunucu yanıt vermedi.", UNREACHABLE_HINT, last_error);
}

void BackgroundServer::stop() {
  std::shared_ptr<HttpServerLike> server;
  std::optional<std::thread> thread;
  {
    std::lock_guard lock(shared_->mutex);
    server = std::move(shared_->server);
    thread = std::move(thread_);
    thread_.reset();
  }
  if (server) {
    try {
      server->close();
    } catch (const std::system_error&) {
      // Closing an already broken socket changes nothing for the launch.
    }
  }
  if (thread && thread->joinable()) {
    if (thread_done_.valid() &&
        thread_done_.wait_for(std::chrono::seconds(2)) == std::future_status::ready) {
      thread->join();
    } else {
      thread->detach();
    }
  }
  std::lock_guard lock(shared_->mutex);
  shared_->started = false;
}

int BackgroundServer::port() const {
  std::shared_ptr<HttpServerLike> server;
  {
    std::lock_guard lock(shared_->mutex);
    server = shared_->server;
  }
  if (!server) return 0;
  return std::stoi(server->effective_port());
}

std::string BackgroundServer::base_url() const { return "http://" + host_ + ":" + std::to_string(port()); }

bool BackgroundServer::has_thread() const {
  std::lock_guard lock(shared_->mutex);
  return thread_.has_value();
}

bool BackgroundServer::is_started() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->started;
}

}  // namespace desktop
