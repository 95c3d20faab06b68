#include "desktop/server.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <system_error>

#include <httplib.h>

#include "desktop/errors.hpp"
#include "desktop/logging_setup.hpp"
#include "desktop/session_guard.hpp"

namespace desktop {

// Shuts down and closes a listening socket (platform file).
void _shutdown_listening_socket(socket_t socket);

namespace {

using Clock = std::chrono::steady_clock;

Logger& log() { return get_logger("orlavex.server"); }

constexpr std::size_t MAX_REQUEST_BYTES = 64u * 1024u * 1024u;
constexpr const char* UNREACHABLE_HINT = "Güvenlik duvarı veya antivirüs yerel bağlantıyı engelliyor olabilir.";

// Headers a client may send to claim another origin; believed only behind a
// proxy, and there is none. The REMOTE_*/LOCAL_* entries are the server's own
// bookkeeping, not client headers.
bool untrusted_header(const std::string& name) {
  static constexpr std::array<const char*, 4> exact = {"Forwarded", "X-Real-IP", "X-Client-IP", "X-Forwarded"};
  for (const char* candidate : exact) {
    if (framework::iequals(name, candidate)) return true;
  }
  return name.size() > 12 && framework::iequals(std::string_view(name).substr(0, 12), "X-Forwarded-");
}

bool server_bookkeeping(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

void to_wire(const framework::Response& response, httplib::Response& res) {
  res.status = response.status;
  for (const auto& [name, value] : response.headers) res.set_header(name, value);
  for (const auto& cookie : response.cookies) res.set_header("Set-Cookie", framework::serialize_set_cookie(cookie));
  res.set_content(response.body, response.content_type);
}

// cpp-httplib's server, bound at construction. Subclassing reaches the
// listening socket, so close() also works before run() has begun, where the
// library's own stop() would do nothing and run() would then serve forever.
class HttplibServer final : public HttpServerLike, private httplib::Server {
 public:
  HttplibServer(framework::Handler app, const ServerOptions& options) : app_(std::move(app)), options_(options) {
    const int threads = std::max(1, options.threads);
    new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    Get(".*", handler);
    Post(".*", handler);
    Put(".*", handler);
    Patch(".*", handler);
    Delete(".*", handler);
    Options(".*", handler);
    set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
      get_logger(FRAMEWORK_REQUEST_LOGGER).exception(error, "İstek işlenemedi: %s %s", req.method, req.path);
      to_wire(framework::error_response(500, "server_error", "Beklenmeyen bir hata oluştu."), res);
    });
    set_payload_max_length(MAX_REQUEST_BYTES);
    // Headers and body leave in separate writes; with Nagle's algorithm a
    // keep-alive client would wait for a delayed ACK on every answer.
    set_tcp_nodelay(true);
    if (options.ident) set_default_headers({{"Server", *options.ident}});
    port_ = bind_to_any_port(options.host);
    if (port_ < 0) throw std::runtime_error("cannot bind " + options.host);
  }

  ~HttplibServer() override { close_socket(); }

  std::string effective_port() const override { return std::to_string(port_); }

  void run() override {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
    }
    listen_after_bind();
  }

  void close() override {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    close_socket();
  }

 private:
  void close_socket() {
    const socket_t socket = svr_sock_.exchange(INVALID_SOCKET);
    if (socket != INVALID_SOCKET) _shutdown_listening_socket(socket);
  }

  void handle(const httplib::Request& req, httplib::Response& res) const {
    framework::HeaderList headers;
    headers.reserve(req.headers.size());
    for (const auto& [name, value] : req.headers) {
      if (server_bookkeeping(name)) continue;
      if (options_.clear_untrusted_proxy_headers && untrusted_header(name)) continue;
      headers.emplace_back(name, value);
    }
    const framework::Request request(req.method, req.target.empty() ? req.path : req.target, std::move(headers),
                                     req.body);
    to_wire(app_(request), res);
  }

  framework::Handler app_;
  ServerOptions options_;
  int port_ = -1;
  std::mutex mutex_;
  bool closed_ = false;
};

struct ParsedUrl {
  std::string host;
  int port = 80;
  std::string target;
};

ParsedUrl parse_http_url(const std::string& url) {
  constexpr std::string_view scheme = "http://";
  if (url.rfind(scheme, 0) != 0) throw std::invalid_argument("only http:// URLs are supported");
  const std::string rest = url.substr(scheme.size());
  const std::size_t end = rest.find_first_of("/?");
  const std::string authority = rest.substr(0, end);
  ParsedUrl parsed;
  parsed.target = end == std::string::npos ? "/" : rest.substr(end);
  if (parsed.target.front() == '?') parsed.target.insert(0, "/");
  const std::size_t colon = authority.rfind(':');
  if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    parsed.host = authority.substr(0, colon);
    const std::string port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) {
      throw std::invalid_argument("invalid port in URL");
    }
    parsed.port = std::stoi(port);
  } else {
    parsed.host = authority;
  }
  if (parsed.host.size() > 2 && parsed.host.front() == '[' && parsed.host.back() == ']') {
    parsed.host = parsed.host.substr(1, parsed.host.size() - 2);
  }
  if (parsed.host.empty()) throw std::invalid_argument("URL without host");
  return parsed;
}

}  // namespace

std::shared_ptr<HttpServerLike> _default_server_factory(framework::Handler app, const ServerOptions& options) {
  return std::make_shared<HttplibServer>(std::move(app), options);
}

// --- BackgroundServer --------------------------------------------------------

BackgroundServer::BackgroundServer(framework::Handler app, std::string host, int threads,
                                   ServerFactory server_factory)
    : app_(std::move(app)),
      host_(std::move(host)),
      threads_(threads),
      factory_(server_factory ? std::move(server_factory) : ServerFactory(_default_server_factory)),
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
    server = factory_(app_, options);
    if (!server) throw std::runtime_error("the server factory returned no server");
  } catch (...) {
    throw ServerStartError("Program başlatılamadı: yerel sunucu ayağa kalkmadı.",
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
      get_logger("orlavex.server").exception(std::current_exception(), "Yerel sunucu durdu.");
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
    throw ServerStartError("Program başlatılamadı: yerel sunucu yanıt vermedi.");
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
      _tcp_probe(host_, target_port, 1.0);
      return;
    } catch (const std::system_error&) {
      last_error = std::current_exception();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  throw ServerStartError("Program başlatılamadı: yerel sunucu yanıt vermedi.", UNREACHABLE_HINT, last_error);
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

// --- health check ----------------------------------------------------------------

int _status_code(const std::string& url, double timeout) {
  const ParsedUrl parsed = parse_http_url(url);
  httplib::Client client(parsed.host, parsed.port);
  const std::chrono::duration<double> limit(std::max(0.0, timeout));
  client.set_connection_timeout(limit);
  client.set_read_timeout(limit);
  client.set_write_timeout(limit);
  client.set_keep_alive(false);
  client.set_follow_location(false);
  const httplib::Result result = client.Get(parsed.target);
  if (!result) throw HttpClientError("HTTP request failed: " + httplib::to_string(result.error()));
  return result->status;
}

void check_health(const std::string& base_url, const std::string& token, const std::string& path, double timeout) {
  std::string root = base_url;
  while (!root.empty() && root.back() == '/') root.pop_back();

  int unguarded = 0;
  try {
    unguarded = _status_code(root + path, timeout);
  } catch (const HttpClientError&) {
    throw ServerStartError("Program başlatılamadı: yerel sunucuya bağlanılamadı.", UNREACHABLE_HINT,
                           std::current_exception());
  } catch (const std::system_error&) {
    throw ServerStartError("Program başlatılamadı: yerel sunucuya bağlanılamadı.", UNREACHABLE_HINT,
                           std::current_exception());
  }
  if (unguarded != 403) {
    throw ServerStartError("Program başlatılamadı: yerel erişim koruması devrede değil.",
                           "Kurulum bozuk olabilir; programı yeniden kurun.");
  }
  const int guarded = _status_code(root + path + "?" + TOKEN_QUERY_PARAM + "=" + token, timeout);
  if (guarded < 200 || guarded > 299) {
    throw ServerStartError("Program başlatılamadı: uygulama yanıt vermedi (HTTP " + std::to_string(guarded) + ").",
                           "Günlük dosyasında ayrıntı bulabilirsiniz.");
  }
}

}  // namespace desktop
