// The embedded server and its health check: a fake server for the life
// cycle, the real cpp-httplib server on loopback for everything on the wire.
#include "desktop/server.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <system_error>

#include <httplib.h>

#include "desktop/errors.hpp"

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
  auto probe = _default_server_factory(ok, ServerOptions{});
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
  } catch (const ServerStartError& error) {
    EXPECT_EQ(error.message(), "Program başlatılamadı: yerel sunucu ayağa kalkmadı.");
    EXPECT_EQ(error.hint(), "Bilgisayarı yeniden başlatıp deneyin; sorun sürerse günlük dosyasına bakın.");
    EXPECT_EQ(error_repr(error.cause()), "runtime_error('no socket')");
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

TEST(BackgroundServerTest, WaitingFailsWhenTheThreadNeverStarted) {
  BackgroundServer server(ok);
  try {
    server.wait_until_ready(0.2);
    FAIL() << "expected ServerStartError";
  } catch (const ServerStartError& error) {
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
  } catch (const ServerStartError& error) {
    EXPECT_EQ(error.message(), "Program başlatılamadı: yerel sunucu yanıt vermedi.");
    EXPECT_EQ(error.hint(), "Güvenlik duvarı veya antivirüs yerel bağlantıyı engelliyor olabilir.");
    ASSERT_TRUE(error.cause());
    EXPECT_THROW(std::rethrow_exception(error.cause()), std::system_error);
  }
  // With no time at all and the event already set, nothing is tried.
  try {
    server.wait_until_ready(0.0);
    FAIL() << "expected ServerStartError";
  } catch (const ServerStartError& error) {
    EXPECT_FALSE(error.cause());
  }
  server.stop();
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
  httplib::Client client("127.0.0.1", server.port());
  const httplib::Headers headers = {{"X-Forwarded-For", "10.0.0.1"}, {"Forwarded", "for=10.0.0.1"},
                                    {"X-Real-IP", "10.0.0.2"},     {"X-Forwarded-Proto", "https"},
                                    {"X-Ox-Token", "kept"}};
  const auto result = client.Get("/a%20b/?t=x&y=%41", headers);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_FALSE(result->has_header("Server"));
  EXPECT_EQ(result->body.rfind("GET /a b/ ?t=x&y=%41", 0), 0u) << result->body;
  EXPECT_NE(result->body.find("X-Ox-Token: kept"), std::string::npos);
  for (const char* dropped : {"X-Forwarded-For", "Forwarded:", "X-Real-IP", "X-Forwarded-Proto", "REMOTE_ADDR"}) {
    EXPECT_EQ(result->body.find(dropped), std::string::npos) << dropped;
  }
  const auto posted = client.Post("/form/", "body", "text/plain");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->body.rfind("POST /form/", 0), 0u);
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
  httplib::Client client("127.0.0.1", server.port());
  const auto with_cookie = client.Get("/");
  ASSERT_TRUE(with_cookie);
  EXPECT_EQ(with_cookie->get_header_value("Set-Cookie"), "ox_oturum=v; Path=/; HttpOnly; SameSite=Strict");
  const auto failed = client.Get("/fail/");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 500);
  EXPECT_EQ(failed->body.find("view failed"), std::string::npos);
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
    } catch (const ServerStartError& error) {
      EXPECT_EQ(error.message(), c.message);
      EXPECT_EQ(error.exit_code(), EXIT_SERVER_FAILED);
    }
  }
}

TEST(HealthCheckTest, UnreachableServerIsAConnectionFailureWithCause) {
  const int port = free_port();
  try {
    check_health("http://127.0.0.1:" + std::to_string(port), "T", HEALTH_PATH, 1.0);
    FAIL() << "expected ServerStartError";
  } catch (const ServerStartError& error) {
    EXPECT_EQ(error.message(), "Program başlatılamadı: yerel sunucuya bağlanılamadı.");
    EXPECT_EQ(error.hint(), "Güvenlik duvarı veya antivirüs yerel bağlantıyı engelliyor olabilir.");
    EXPECT_THROW(std::rethrow_exception(error.cause()), HttpClientError);
  }
  EXPECT_THROW(_status_code("https://127.0.0.1:1/", 1.0), std::invalid_argument);
}

TEST(DefaultServerFactoryTest, CloseBeforeRunMakesRunReturnAtOnce) {
  auto server = _default_server_factory(ok, ServerOptions{});
  EXPECT_GT(std::stoi(server->effective_port()), 0);
  server->close();
  server->run();  // returns instead of serving forever
  EXPECT_THROW(_tcp_probe("127.0.0.1", std::stoi(server->effective_port()), 1.0), std::system_error);
}

}  // namespace
}  // namespace desktop
