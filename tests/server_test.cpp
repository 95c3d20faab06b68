// The embedded server and its health check: a fake server for the life
// cycle, the real server on loopback for everything on the wire.
#include "desktop/health_check.hpp"
#include "desktop/http_client.hpp"
#include "desktop/server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio.hpp>

#include "backend/framework/router.hpp"
#include "data/errors.hpp"
#include "desktop/http_client_internal.hpp"
#include "desktop/http_server.hpp"
#include "desktop/server_probe.hpp"
#include "desktop/session_guard.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/test_support.hpp"

namespace desktop {
namespace {

using framework::Request;
using framework::Response;

Response ok(const Request&) { return Response{}; }

// Reports a fixed port text; run() blocks until close().
class FakeServer : public HttpServerLike {
 public:
  explicit FakeServer(std::string port, bool close_fails = false) : port_(std::move(port)), close_fails_(close_fails) {}
  std::string effective_port() const override { return port_; }
  void run() override {
    std::unique_lock lock(mutex_);
    ++runs;
    cv_.wait(lock, [&] { return closed_; });
  }
  void close() override {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      ++closes;
    }
    cv_.notify_all();
    if (close_fails_) throw std::system_error(EBADF, std::generic_category(), "close");
  }
  int runs = 0;
  int closes = 0;

 private:
  std::string port_;
  bool close_fails_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool closed_ = false;
};

ServerFactory fake_factory(std::shared_ptr<FakeServer> server, ServerOptions* seen = nullptr) {
  return [server, seen](framework::Handler, const ServerOptions& options) -> std::shared_ptr<HttpServerLike> {
    if (seen) *seen = options;
    return server;
  };
}

// A port on which nothing listens: assigned by the system, then released.
int free_port() {
  auto probe = make_http_server(ok, ServerOptions{});
  const int port = std::stoi(probe->effective_port());
  probe->close();
  return port;
}

TEST(BackgroundServerTest, PortAndBaseUrlFollowTheServerThroughItsLifeCycle) {
  auto fake = std::make_shared<FakeServer>("41435");
  ServerOptions seen;
  BackgroundServer server(ok, DEFAULT_HOST, DEFAULT_THREADS, fake_factory(fake, &seen));
  EXPECT_EQ(server.port(), 0);
  EXPECT_FALSE(server.has_thread());

  EXPECT_EQ(server.start(), "http://127.0.0.1:41435");
  EXPECT_EQ(server.port(), 41435);
  EXPECT_TRUE(server.has_thread());
  EXPECT_EQ(seen.host, "127.0.0.1");
  EXPECT_EQ(seen.port, 0);
  EXPECT_EQ(seen.threads, 6);
  EXPECT_FALSE(seen.ident.has_value());
  EXPECT_TRUE(seen.clear_untrusted_proxy_headers);
  server.wait_until_started();

  server.stop();
  EXPECT_EQ(fake->runs, 1);
  EXPECT_EQ(fake->closes, 1);
  EXPECT_EQ(server.port(), 0);
  EXPECT_EQ(server.base_url(), "http://127.0.0.1:0");
  EXPECT_FALSE(server.has_thread());
  EXPECT_FALSE(server.is_started());
  server.stop();  // a second stop does nothing
  EXPECT_EQ(fake->closes, 1);
}

TEST(BackgroundServerTest, FailingFactoryGivesServerStartErrorWithCauseAndNoThread) {
  BackgroundServer server(ok, DEFAULT_HOST, DEFAULT_THREADS,
                          [](framework::Handler, const ServerOptions&) -> std::shared_ptr<HttpServerLike> {
                            throw std::runtime_error("no socket");
                          });
  try {
    server.start();
    FAIL() << "expected ServerStartError";
  } catch (const data::ServerStartError& error) {
    EXPECT_EQ(error.message(), "Program başlatılamadı: yerel sunucu ayağa kalkmadı.");
    EXPECT_EQ(error.hint(), "Bilgisayarı yeniden başlatıp deneyin; sorun sürerse günlük dosyasına bakın.");
    EXPECT_EQ(base::error_repr(error.cause()), "runtime_error('no socket')");
  }
  EXPECT_FALSE(server.has_thread());
  EXPECT_EQ(server.port(), 0);
}

TEST(BackgroundServerTest, CloseErrorsDoNotEscapeStop) {
  auto fake = std::make_shared<FakeServer>("1", /*close_fails=*/true);
  BackgroundServer server(ok, DEFAULT_HOST, DEFAULT_THREADS, fake_factory(fake));
  server.start();
  EXPECT_NO_THROW(server.stop());
  EXPECT_FALSE(server.has_thread());
}

// A server whose run() goes on after close(): stop() leaves its thread
// behind, the BackgroundServer is destroyed, and when run() ends later the
// thread touches only what it owns (the sanitizer build shows any use of
// freed memory).
class StubbornServer : public HttpServerLike {
 public:
  StubbornServer(std::shared_future<void> release, std::promise<void>& gone) : release_(std::move(release)), gone_(gone) {}
  ~StubbornServer() override { gone_.set_value(); }
  std::string effective_port() const override { return "1"; }
  void run() override {
    release_.wait();
    work_.assign(4096, 'x');  // uses its own memory after the wait
  }
  void close() override { closes.fetch_add(1); }
  std::atomic<int> closes{0};

 private:
  std::shared_future<void> release_;
  std::promise<void>& gone_;
  std::string work_;
};

TEST(BackgroundServerTest, AThreadLeftBehindByStopOutlivesTheServerSafely) {
  std::promise<void> release;
  std::promise<void> gone;
  std::future<void> server_gone = gone.get_future();
  {
    auto stubborn = std::make_shared<StubbornServer>(release.get_future().share(), gone);
    std::weak_ptr<StubbornServer> watched = stubborn;
    BackgroundServer server(ok, DEFAULT_HOST, DEFAULT_THREADS,
                            [stubborn = std::move(stubborn)](framework::Handler, const ServerOptions&) mutable {
                              return std::shared_ptr<HttpServerLike>(std::move(stubborn));
                            });
    server.start();
    server.wait_until_started();
    server.stop();  // gives up after its wait
    EXPECT_FALSE(server.has_thread());
    EXPECT_EQ(watched.lock()->closes.load(), 1);
  }
  // The BackgroundServer is gone; the thread still runs.
  EXPECT_EQ(server_gone.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  release.set_value();
  EXPECT_EQ(server_gone.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST(BackgroundServerTest, WaitingFailsWhenTheThreadNeverStarted) {
  BackgroundServer server(ok);
  try {
    server.wait_until_ready(0.2);
    FAIL() << "expected ServerStartError";
  } catch (const data::ServerStartError& error) {
    EXPECT_EQ(error.message(), "Program başlatılamadı: yerel sunucu yanıt vermedi.");
    EXPECT_EQ(error.hint(), "");
  }
}

TEST(BackgroundServerTest, RefusedPortFailsAfterTheDeadlineWithTheLastRefusalAsCause) {
  const int port = free_port();
  auto fake = std::make_shared<FakeServer>(std::to_string(port));
  BackgroundServer server(ok, DEFAULT_HOST, DEFAULT_THREADS, fake_factory(fake));
  server.start();
  try {
    server.wait_until_ready(0.3);
    FAIL() << "expected ServerStartError";
  } catch (const data::ServerStartError& error) {
    EXPECT_EQ(error.message(), "Program başlatılamadı: yerel sunucu yanıt vermedi.");
    EXPECT_EQ(error.hint(), "Güvenlik duvarı veya antivirüs yerel bağlantıyı engelliyor olabilir.");
    ASSERT_TRUE(error.cause());
    EXPECT_THROW(std::rethrow_exception(error.cause()), std::system_error);
  }
  // With no time at all and the event already set, nothing is tried.
  try {
    server.wait_until_ready(0.0);
    FAIL() << "expected ServerStartError";
  } catch (const data::ServerStartError& error) {
    EXPECT_FALSE(error.cause());
  }
  server.stop();
}

// The readiness probe only connects: a port that listens is ready even
// before anything is accepted; a refusal is the system's error, naming the
// address it tried.
TEST(TcpProbeTest, AListeningPortIsReadyAndARefusalNamesTheAddress) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor listening(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const int open_port = listening.local_endpoint().port();
  EXPECT_NO_THROW(tcp_probe("127.0.0.1", open_port, 5.0));
  EXPECT_NO_THROW(tcp_probe("localhost", open_port, 5.0));

  const int closed_port = free_port();
  try {
    tcp_probe("127.0.0.1", closed_port, 5.0);
    FAIL() << "expected std::system_error";
  } catch (const std::system_error& error) {
    EXPECT_NE(std::string(error.what()).find("127.0.0.1:" + std::to_string(closed_port)), std::string::npos)
        << error.what();
    EXPECT_TRUE(error.code()) << error.what();
  }
}

// The real server with a handler that reports what it saw.
struct RealServer : ::testing::Test {
  std::function<Response(const Request&)> answer = [](const Request& request) {
    Response response;
    response.body = request.method() + " " + request.path() + " ?" + request.query_string();
    for (const auto& [name, value] : request.headers()) response.body += "\n" + name + ": " + value;
    return response;
  };
  BackgroundServer server{[this](const Request& request) { return answer(request); }};
  std::string base;

  void SetUp() override {
    base = server.start();
    server.wait_until_ready();
  }
  void TearDown() override { server.stop(); }
};

TEST_F(RealServer, ServesTheHandlerWithoutServerHeaderOrForwardingHeaders) {
  testsupport::HttpConnection client(server.port());
  ASSERT_TRUE(client.send(
      "GET /a%20b/?t=x&y=%41 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Forwarded-For: 10.0.0.1\r\n"
      "Forwarded: for=10.0.0.1\r\nX-Real-IP: 10.0.0.2\r\nX-Forwarded-Proto: https\r\nX-Ox-Token: kept\r\n\r\n"));
  const auto result = client.read_answer();
  EXPECT_EQ(result.status, 200);
  EXPECT_FALSE(result.header("Server"));
  EXPECT_EQ(result.body.rfind("GET /a b/ ?t=x&y=%41", 0), 0u) << result.body;
  EXPECT_NE(result.body.find("X-Ox-Token: kept"), std::string::npos);
  for (const char* dropped : {"X-Forwarded-For", "Forwarded:", "X-Real-IP", "X-Forwarded-Proto", "REMOTE_ADDR"}) {
    EXPECT_EQ(result.body.find(dropped), std::string::npos) << dropped;
  }
  // The same connection stays open for the next request.
  EXPECT_TRUE(result.keep_alive);
  ASSERT_TRUE(client.send("POST /form/ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4\r\n\r\nbody"));
  const auto posted = client.read_answer();
  EXPECT_EQ(posted.body.rfind("POST /form/", 0), 0u);
}

TEST_F(RealServer, CookiesAndHandlerFailuresReachTheWire) {
  answer = [](const Request& request) -> Response {
    if (request.path() == "/fail/") throw std::runtime_error("view failed");
    Response response;
    response.set_cookie(framework::Cookie{.name = "ox_oturum", .value = "v", .path = "/", .domain = "",
                                          .max_age = std::nullopt, .http_only = true, .secure = false,
                                          .same_site = "Strict"});
    return response;
  };
  const auto with_cookie = testsupport::http_request(server.port(), "GET", "/");
  EXPECT_EQ(with_cookie.header("Set-Cookie"), "ox_oturum=v; Path=/; HttpOnly; SameSite=Strict");
  const auto failed = testsupport::http_request(server.port(), "GET", "/fail/");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body.find("view failed"), std::string::npos);
}

TEST_F(RealServer, HealthCheckAnswerTable) {
  struct Case {
    int unguarded;
    int guarded;
    std::string message;  // empty: passes
  } cases[] = {
      {403, 200, ""},
      {403, 204, ""},
      {200, 200, "Program başlatılamadı: yerel erişim koruması devrede değil."},
      {401, 200, "Program başlatılamadı: yerel erişim koruması devrede değil."},
      {404, 200, "Program başlatılamadı: yerel erişim koruması devrede değil."},
      {403, 500, "Program başlatılamadı: uygulama yanıt vermedi (HTTP 500)."},
      {403, 302, "Program başlatılamadı: uygulama yanıt vermedi (HTTP 302)."},
  };
  for (const auto& c : cases) {
    std::vector<std::string> seen;
    answer = [&](const Request& request) {
      seen.push_back(request.path() + "?" + request.query_string());
      Response response;
      response.status = request.query("t") == "TOKEN" ? c.guarded : c.unguarded;
      return response;
    };
    SCOPED_TRACE(std::to_string(c.unguarded) + "/" + std::to_string(c.guarded));
    try {
      check_health(base + "//", "TOKEN");
      EXPECT_EQ(c.message, "");
      EXPECT_EQ(seen, (std::vector<std::string>{"/api/v1/setup/status/?", "/api/v1/setup/status/?t=TOKEN"}));
    } catch (const data::ServerStartError& error) {
      EXPECT_EQ(error.message(), c.message);
      EXPECT_EQ(error.exit_code(), data::EXIT_SERVER_FAILED);
    }
  }
}

TEST(HealthCheckTest, UnreachableServerIsAConnectionFailureWithCause) {
  const int port = free_port();
  try {
    check_health("http://127.0.0.1:" + std::to_string(port), "T", HEALTH_PATH, 1.0);
    FAIL() << "expected ServerStartError";
  } catch (const data::ServerStartError& error) {
    EXPECT_EQ(error.message(), "Program başlatılamadı: yerel sunucuya bağlanılamadı.");
    EXPECT_EQ(error.hint(), "Güvenlik duvarı veya antivirüs yerel bağlantıyı engelliyor olabilir.");
    EXPECT_THROW(std::rethrow_exception(error.cause()), HttpClientError);
  }
  EXPECT_THROW(detail::status_code("https://127.0.0.1:1/", 1.0), std::invalid_argument);
}

// A loopback peer that answers each request head with 403, or 200 when the
// target carries "?t=", and then keeps the connection, closes it without a
// word, or says "Connection: close" and closes it. Counts the connections.
class ScriptedPeer {
 public:
  enum class After { keep, close_silently, say_close };

  explicit ScriptedPeer(After after) : after_(after) {
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~ScriptedPeer() {
    io_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_.load(); }

 private:
  struct Peer {
    explicit Peer(boost::asio::ip::tcp::socket s) : socket(std::move(s)) {}
    boost::asio::ip::tcp::socket socket;
    std::string in;
    std::string out;
  };

  void accept() {
    acceptor_.async_accept([this](boost::system::error_code error, boost::asio::ip::tcp::socket socket) {
      if (error) return;
      ++connections_;
      serve(std::make_shared<Peer>(std::move(socket)));
      accept();
    });
  }

  void serve(std::shared_ptr<Peer> peer) {
    boost::asio::async_read_until(
        peer->socket, boost::asio::dynamic_buffer(peer->in), "\r\n\r\n",
        [this, peer](boost::system::error_code error, std::size_t head) {
          if (error) return;
          const std::string line = peer->in.substr(0, peer->in.find("\r\n"));
          peer->in.erase(0, head);
          const bool token = line.find("?t=") != std::string::npos;
          peer->out = std::string("HTTP/1.1 ") + (token ? "200 OK" : "403 Forbidden") + "\r\nContent-Length: 2\r\n" +
                      (after_ == After::say_close ? "Connection: close\r\n" : "") + "\r\nok";
          boost::asio::async_write(peer->socket, boost::asio::buffer(peer->out),
                                   [this, peer](boost::system::error_code error, std::size_t) {
                                     if (error) return;
                                     if (after_ == After::keep) return serve(peer);
                                     peer->socket.close();
                                   });
        });
  }

  After after_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_{io_, {boost::asio::ip::make_address("127.0.0.1"), 0}};
  int port_ = acceptor_.local_endpoint().port();
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// The health check's probes share one connection while the server keeps
// it, and take a new one when it closed the last, with or without notice.
TEST(HealthCheckTest, ProbesShareAKeptConnectionAndReconnectWhenItWasClosed) {
  const struct {
    ScriptedPeer::After after;
    int connections;
  } cases[] = {
      {ScriptedPeer::After::keep, 1},
      {ScriptedPeer::After::close_silently, 2},
      {ScriptedPeer::After::say_close, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.after));
    ScriptedPeer peer(c.after);
    EXPECT_NO_THROW(check_health(peer.base(), "T", HEALTH_PATH, 5.0));
    EXPECT_EQ(peer.connections(), c.connections);

    HttpStatusClient client(5.0);
    EXPECT_EQ(client.status_code(peer.base() + "/a"), 403);
    EXPECT_EQ(client.status_code(peer.base() + "/a?t=x"), 200);
    EXPECT_EQ(client.status_code(peer.base() + "/b"), 403);
    EXPECT_EQ(peer.connections(), c.connections + (c.connections == 1 ? 1 : 3));
  }
}

TEST(DefaultServerFactoryTest, CloseBeforeRunMakesRunReturnAtOnce) {
  auto server = make_http_server(ok, ServerOptions{});
  EXPECT_GT(std::stoi(server->effective_port()), 0);
  server->close();
  server->run();  // returns instead of serving forever
  EXPECT_THROW(tcp_probe("127.0.0.1", std::stoi(server->effective_port()), 1.0), std::system_error);
}

// One worker serves while requests are quick; handlers that are held up
// bring in more workers, up to the pool's size, so the rest are still
// served, and the server goes on with one again once they are let go.
TEST(DefaultServerFactoryTest, HeldUpHandlersBringInWorkersUpToThePoolSize) {
  std::mutex mutex;
  std::condition_variable changed;
  int holding = 0;
  bool released = false;
  const framework::Handler app = [&](const Request& request) {
    if (request.path() == "/hold/") {
      std::unique_lock lock(mutex);
      ++holding;
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
    }
    Response response;
    response.body = "served " + request.path();
    return response;
  };
  const auto holders_reach = [&](int count) {
    std::unique_lock lock(mutex);
    // A limit only so that a broken pool fails instead of hanging.
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return holding >= count; });
  };
  ServerOptions options;
  options.threads = 6;
  auto server = make_http_server(app, options);
  const int port = std::stoi(server->effective_port());
  auto running = std::async(std::launch::async, [&] { server->run(); });

  std::vector<std::future<testsupport::HttpAnswer>> held;
  const auto release = [&] {
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    changed.notify_all();
  };
  // Also when an assertion fails: the held handlers and run() must end.
  struct AtExit {
    std::function<void()> act;
    ~AtExit() { act(); }
  } stop{[&] {
    release();
    server->close();
  }};
  for (int i = 1; i <= 5; ++i) {
    held.push_back(std::async(std::launch::async, [port] { return testsupport::http_request(port, "GET", "/hold/"); }));
    ASSERT_TRUE(holders_reach(i)) << "handler " << i << " never ran";
  }
  // Five workers are held: the sixth serves the rest.
  EXPECT_EQ(testsupport::http_request(port, "GET", "/quick/").body, "served /quick/");
  held.push_back(std::async(std::launch::async, [port] { return testsupport::http_request(port, "GET", "/hold/"); }));
  EXPECT_TRUE(holders_reach(6));
  release();
  for (auto& answer : held) EXPECT_EQ(answer.get().body, "served /hold/");
  EXPECT_EQ(testsupport::http_request(port, "GET", "/after/").body, "served /after/");

  server->close();
  EXPECT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "run() did not return";
}

// The refusal as the guard sends it: 214 bytes.
const std::string DENIED =
    "{\"code\": \"forbidden\", \"message\": \"Bu iste\\u011fe izin verilmedi. Program penceresini "
    "kapat\\u0131p yeniden a\\u00e7\\u0131n; verilere yaln\\u0131zca program\\u0131n kendi "
    "penceresinden eri\\u015filebilir.\", \"fields\": {}}";
const std::string TOKEN = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde";

// The real server with the session guard in front of the framework's router,
// whose view reports what reached it: "/json/" states a limit of 1 MiB for
// bodies, every other path has the default of 64 KiB. The server runs on a
// thread of the test's own, so that a run() that does not return after
// close() shows.
struct GuardedWire : ::testing::Test {
  testsupport::ScopedEnv token_env{ENV_TOKEN, TOKEN};
  std::mutex seen_mutex;
  std::vector<std::string> seen;  // "METHOD path body-size" of every request the view got
  std::shared_ptr<framework::Router> router = std::make_shared<framework::Router>();
  std::shared_ptr<HttpServerLike> server;
  std::future<void> running;
  int port = 0;

  ServerOptions options() {
    ServerOptions options;
    options.body_limit = [router = router](const Request& head) { return router->body_limit(head.path()); };
    // As BackgroundServer sets it up when the token is in the environment.
    options.head_check = head_guard_from_environment();
    return options;
  }

  void start(const ServerOptions& with) {
    const auto view = [this](const Request& request) {
      std::lock_guard lock(seen_mutex);
      seen.push_back(request.method() + " " + request.path() + " " + std::to_string(request.body().size()));
      Response response;
      response.body = "view:" + request.method();
      return response;
    };
    router->add("/json/", {"POST"}, view, 1024 * 1024);
    router->set_fallback(view);
    const SessionTokenMiddleware guard([router = router](const Request& request) { return (*router)(request); });
    server = make_http_server([guard](const Request& request) { return guard(request); }, with);
    port = std::stoi(server->effective_port());
    running = std::async(std::launch::async, [this] { server->run(); });
  }
  void SetUp() override { start(options()); }
  void TearDown() override {
    server->close();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "run() did not return";
  }

  std::vector<std::string> views() {
    std::lock_guard lock(seen_mutex);
    return seen;
  }
  // A good request with the token on a new connection.
  void expect_served() {
    const auto answer = testsupport::http_request(port, "GET", "/next/", {{"X-OX-Token", TOKEN}});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "view:GET");
  }
};

TEST_F(GuardedWire, EveryMethodMeetsTheGuardFirst) {
  for (const std::string method : {"GET", "POST", "DELETE", "OPTIONS", "TRACE", "PROPFIND", "MKCOL", "FROBNICATE"}) {
    SCOPED_TRACE(method);
    const auto refused = testsupport::http_request(port, method, "/api/v1/students/");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, DENIED);
    EXPECT_EQ(refused.header("Content-Type"), "application/json");
    const auto served = testsupport::http_request(port, method, "/api/v1/students/", {{"X-OX-Token", TOKEN}});
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, "view:" + method);
  }
  // CONNECT names an authority, not a path; it is judged all the same.
  const auto connect = testsupport::http_request(port, "CONNECT", "127.0.0.1:443");
  EXPECT_EQ(connect.status, 403);
  EXPECT_EQ(connect.body, DENIED);
  EXPECT_EQ(views().size(), 8u);  // only the requests with the token
}

TEST_F(GuardedWire, RangesNeverCutOrMultiplyAnAnswer) {
  for (const std::string range : {"bytes=0-9", "bytes=10-", "bytes=-5", "bytes=0-0,0-0,0-0", "bytes=500-600"}) {
    SCOPED_TRACE(range);
    const auto refused = testsupport::http_request(port, "GET", "/", {{"Range", range}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, DENIED);
    EXPECT_EQ(refused.body.size(), 214u);
    EXPECT_FALSE(refused.header("Content-Range"));
    const auto served = testsupport::http_request(port, "GET", "/", {{"Range", range}, {"X-OX-Token", TOKEN}});
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, "view:GET");
  }
}

// Requests the server cannot take whole: each gets its own status, without
// the view seeing it, and the connection ends. Each case runs more often
// than there are workers, and a good request is served after each.
TEST_F(GuardedWire, BoundedInputGetsItsStatusAndTheServerGoesOn) {
  const std::string token_field = "X-OX-Token: " + TOKEN + "\r\n";
  const std::string big_head = "GET / HTTP/1.1\r\nHost: x\r\n" + token_field + "X-Pad: " + std::string(70 * 1024, 'a') +
                               "\r\n\r\n";
  const std::string chunked_over = "POST /json/ HTTP/1.1\r\nHost: x\r\n" + token_field +
                                   "Transfer-Encoding: chunked\r\n\r\n" + "100000\r\n" + std::string(0x100000, 'a') +
                                   "\r\n10\r\n" + std::string(16, 'a') + "\r\n0\r\n\r\n";
  struct Case {
    std::string name;
    std::string bytes;
    int status;
  } cases[] = {
      {"head over 64 KiB", big_head, 431},
      {"head over 64 KiB without token", "GET / HTTP/1.1\r\nX-Pad: " + std::string(70 * 1024, 'a') + "\r\n\r\n", 431},
      {"declared body over the route's limit",
       "POST /json/ HTTP/1.1\r\nHost: x\r\n" + token_field + "Content-Length: 1048577\r\n\r\n{", 413},
      {"over the default limit", "POST /form/ HTTP/1.1\r\nHost: x\r\n" + token_field + "Content-Length: 70000\r\n\r\n",
       413},
      {"chunked body growing over the limit", chunked_over, 413},
      {"over the limit without token", "POST /json/ HTTP/1.1\r\nHost: x\r\nContent-Length: 60000000\r\n\r\n", 403},
      {"field without colon", "GET / HTTP/1.1\r\nHost x\r\n" + token_field + "\r\n", 400},
      {"binary start line", "\x01\x02\x03 / HTTP/1.1\r\n\r\n", 400},
      {"bad version", "GET / HTTP/9\r\n" + token_field + "\r\n", 400},
      {"two lengths", "POST / HTTP/1.1\r\n" + token_field + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
      // Decided from the head alone: no body byte is waited for.
      {"body announced, not sent, without token", "POST /json/ HTTP/1.1\r\nHost: x\r\nContent-Length: 900000\r\n\r\n",
       403},
      {"chunked body without token", "POST /json/ HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5;" +
       std::string(200 * 1024, 'e'), 403},
      {"token only in the trailer", "POST /json/ HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
       "5\r\nhello\r\n0\r\n" + token_field + "\r\n", 403},
      // Chunk lines and trailers are bounded like a head, and answered at
      // once rather than after the body timeout.
      {"chunk extension without end", "POST /json/ HTTP/1.1\r\nHost: x\r\n" + token_field +
       "Transfer-Encoding: chunked\r\n\r\n5;" + std::string(200 * 1024, 'e'), 400},
      {"trailer without end", "POST /json/ HTTP/1.1\r\nHost: x\r\n" + token_field +
       "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\nX-Pad: " + std::string(200 * 1024, 't'), 400},
      {"no Host", "GET / HTTP/1.1\r\n" + token_field + "\r\n", 400},
      {"two Hosts", "GET / HTTP/1.1\r\nHost: x\r\nHost: y\r\n" + token_field + "\r\n", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < DEFAULT_THREADS + 1; ++round) {
      testsupport::HttpConnection connection(port);
      connection.send(c.bytes);
      const auto answer = connection.read_answer();
      EXPECT_EQ(answer.status, c.status);
      EXPECT_FALSE(answer.keep_alive);
      EXPECT_EQ(answer.body.find(TOKEN), std::string::npos);
      if (c.status == 403) {
        EXPECT_EQ(answer.body, DENIED);
      } else {
        EXPECT_EQ(answer.body.find("forbidden"), std::string::npos) << answer.body;
      }
      EXPECT_TRUE(connection.closed_by_server());
    }
    expect_served();
  }
  // Only the good requests reached the view; none of the refused ones did.
  for (const auto& view : views()) EXPECT_EQ(view, "GET /next/ 0");
  // A body within the route's limit arrives whole.
  const auto fits = testsupport::http_request(port, "POST", "/json/", {{"X-OX-Token", TOKEN}},
                                              std::string(1024 * 1024, 'a'));
  EXPECT_EQ(fits.status, 200);
  EXPECT_EQ(views().back(), "POST /json/ 1048576");
}

// Connections that send nothing, or a byte of their head now and then, hold
// no worker: a request with the token is answered while they are all still
// open, and close() ends run() while they are still open too.
TEST_F(GuardedWire, IdleAndSlowClientsNeitherDelayRequestsNorClosing) {
  std::vector<std::unique_ptr<testsupport::HttpConnection>> idle;
  std::vector<std::unique_ptr<testsupport::HttpConnection>> slow;
  for (int i = 0; i < 200; ++i) {
    idle.push_back(std::make_unique<testsupport::HttpConnection>(port));
    slow.push_back(std::make_unique<testsupport::HttpConnection>(port));
  }
  const std::string head = "GET / HTTP/1.1\r\nHost: x\r\n";
  for (std::size_t byte = 0; byte < 2; ++byte) {
    for (auto& connection : slow) connection->send(head.substr(byte, 1));
    const auto answer = testsupport::http_request(port, "GET", "/", {{"Cookie", std::string("ox_oturum=") + TOKEN}});
    EXPECT_EQ(answer.status, 200);
  }
  for (auto& connection : idle) EXPECT_TRUE(connection->open_and_quiet());
  for (auto& connection : slow) EXPECT_TRUE(connection->open_and_quiet());

  server->close();
  ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  for (auto& connection : idle) EXPECT_TRUE(connection->open_and_quiet());
}

TEST_F(GuardedWire, AConnectionWithoutAWholeHeadInTimeIsClosed) {
  server->close();
  running.wait();
  ServerOptions quick = options();
  quick.head_timeout = std::chrono::milliseconds(200);
  start(quick);
  testsupport::HttpConnection partial(port);
  partial.send("GET / HTTP/1.1\r\nHost:");
  EXPECT_TRUE(partial.closed_by_server());
  testsupport::HttpConnection silent(port);
  EXPECT_TRUE(silent.closed_by_server());
  expect_served();
}

TEST_F(GuardedWire, HeadAnswersCarryTheLengthWithoutTheBody) {
  testsupport::HttpConnection connection(port);
  connection.send("HEAD / HTTP/1.1\r\nHost: x\r\n\r\nGET / HTTP/1.1\r\nHost: x\r\n\r\n");
  const auto head = connection.read_answer(/*to_head=*/true);
  EXPECT_EQ(head.status, 403);
  EXPECT_EQ(head.header("Content-Length"), "214");
  EXPECT_EQ(head.body, "");
  // The next answer on the connection starts right after the head.
  EXPECT_EQ(connection.read_answer().body, DENIED);
}

// "Expect: 100-continue" gets its interim answer only when the body is
// wanted; a stranger gets the refusal instead. Targets in absolute form and
// HTTP/1.0 requests without Host are served.
TEST_F(GuardedWire, ExpectContinueAbsoluteTargetsAndHost) {
  const std::string token_field = "X-OX-Token: " + TOKEN + "\r\n";
  {
    testsupport::HttpConnection connection(port);
    connection.send("POST /json/ HTTP/1.1\r\nHost: x\r\n" + token_field +
                    "Content-Length: 5\r\nExpect: 100-continue\r\n\r\n");
    EXPECT_EQ(connection.read_answer().status, 100);
    connection.send("hello");
    const auto answer = connection.read_answer();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(views().back(), "POST /json/ 5");
  }
  {
    testsupport::HttpConnection connection(port);
    connection.send("POST /json/ HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
    const auto answer = connection.read_answer();
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(answer.body, DENIED);
    EXPECT_TRUE(connection.closed_by_server());
  }
  const std::string authority = "127.0.0.1:" + std::to_string(port);
  struct Case {
    std::string start_line;
    std::string seen;
  } cases[] = {
      {"GET http://" + authority + "/abs/path?x=1 HTTP/1.1", "GET /abs/path 0"},
      {"GET HTTP://" + authority + " HTTP/1.1", "GET / 0"},
      {"GET http://" + authority + "?x=1 HTTP/1.1", "GET / 0"},
      {"GET /old HTTP/1.0", "GET /old 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start_line);
    testsupport::HttpConnection connection(port);
    const bool old = c.start_line.ends_with("1.0");
    connection.send(c.start_line + "\r\n" + (old ? "" : "Host: " + authority + "\r\n") + token_field + "\r\n");
    EXPECT_EQ(connection.read_answer().status, 200);
    EXPECT_EQ(views().back(), c.seen);
  }
}

}  // namespace
}  // namespace desktop
