// The guarded backend on a real loopback server, reached by curl as an
// outside client: strangers get the fixed refusal on every path, the window
// URL gets the page and the session cookie, and the cookie alone opens the
// API afterwards.
#include <gtest/gtest.h>

#include <filesystem>

#include "backend/framework/testing.hpp"
#include "desktop/backend_bootstrap.hpp"
#include "desktop/server.hpp"
#include "desktop/session_guard.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/test_support.hpp"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using testsupport::run_process;
using testsupport::TempDir;

struct GuardedServer : ::testing::Test {
  TempDir dir;
  std::string token = generate_session_token();
  testsupport::ScopedEnv token_env{ENV_TOKEN, token};
  testsupport::ScopedEnv frontend{"OX_FRONTEND_DIR", (testsupport::source_root() / "frontend" / "dist").string()};
  std::optional<BackgroundServer> server;
  std::string base;

  void SetUp() override {
    framework::testing::reset();
    fs::create_directories(dir / "data");
    prepare_backend(testsupport::source_root() / "backend", dir / "data");
    run_migrations();
    auto app = build_web_application();
    assert_session_guard_installed();
    server.emplace(std::move(app));
    base = server->start();
    server->wait_until_ready();
  }
  void TearDown() override {
    server->stop();
    framework::testing::reset();
  }

  testsupport::ProcessResult curl(std::vector<std::string> args) {
    args.insert(args.begin(), {"--silent", "--show-error", "--max-time", "10"});
    return run_process("/usr/bin/env", [&] {
      std::vector<std::string> all{"curl"};
      all.insert(all.end(), args.begin(), args.end());
      return all;
    }());
  }
};

TEST_F(GuardedServer, RequestsWithoutTheTokenGetTheFixedRefusal) {
  for (const char* path : {"/", "/api/v1/setup/status/", "/api/v1/students/", "/app.js", "/?t=wrong"}) {
    const auto result = curl({"--write-out", "\n%{http_code} %{content_type}", base + path});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, std::string(testsupport::REFUSAL_BODY) + "\n403 application/json") << path;
  }
  const auto headers = curl({"--include", "--header", "X-OX-Token: nope", base + "/api/v1/setup/status/"});
  EXPECT_EQ(headers.out.find("Set-Cookie"), std::string::npos);
  EXPECT_EQ(headers.out.find("Server:"), std::string::npos);
  EXPECT_EQ(headers.out.find(token), std::string::npos);
}

TEST_F(GuardedServer, WindowUrlSetsTheCookieThatAloneOpensTheApi) {
  const fs::path jar = dir / "cookies.txt";
  const auto page = curl({"--cookie-jar", jar.string(), "--include", window_url(base, token)});
  ASSERT_EQ(page.exit_code, 0) << page.err;
  EXPECT_NE(page.out.find("HTTP/1.1 200"), std::string::npos);
  EXPECT_NE(page.out.find("Set-Cookie: ox_oturum=" + token + "; Path=/; HttpOnly; SameSite=Strict\r\n"),
            std::string::npos)
      << page.out;
  EXPECT_NE(page.out.find("<title>Orlavex</title>"), std::string::npos);
  // curl marks HttpOnly cookies in its jar with this prefix.
  EXPECT_NE(testsupport::read_file(jar).find("#HttpOnly_127.0.0.1"), std::string::npos);

  const auto status = curl({"--cookie", jar.string(), "--write-out", "\n%{http_code}", base + "/api/v1/setup/status/"});
  EXPECT_EQ(status.out, "{\"status\":\"ok\",\"setup_complete\":false}\n200");
  const auto script = curl({"--cookie", jar.string(), "--write-out", "\n%{http_code}", base + "/app.js"});
  EXPECT_NE(script.out.find("set_titlebar_theme"), std::string::npos);
}

// The password form's JSON route states 1 MiB: a larger body with the token
// is refused unread with 413, without the token the guard answers first, and
// the server serves the next request on a new connection.
TEST_F(GuardedServer, JsonRouteRefusesBodiesOverItsLimitAfterTheGuard) {
  const int port = server->port();
  const std::string cookie = std::string("ox_oturum=") + token;
  const std::string nested = std::string(60 * 1024 * 1024, '[');
  struct Case {
    std::string fields;
    int status;
  } cases[] = {
      {"Cookie: " + cookie + "\r\nContent-Length: " + std::to_string(nested.size()) + "\r\n", 413},
      {"Cookie: " + cookie + "\r\nContent-Length: 1048577\r\n", 413},
      {"Content-Length: " + std::to_string(nested.size()) + "\r\n", 403},
  };
  for (const auto& c : cases) {
    testsupport::HttpConnection connection(port);
    connection.send("POST /api/v1/guvenlik/parola/ HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" +
                    c.fields + "\r\n" + nested.substr(0, 65536));
    const auto answer = connection.read_answer();
    EXPECT_EQ(answer.status, c.status) << answer.body;
    EXPECT_EQ(answer.body.find(token), std::string::npos);
    if (c.status == 403) {
      EXPECT_EQ(answer.body.size(), 214u);
    }
    EXPECT_TRUE(connection.closed_by_server());
  }
  // Within the limit the view reads the body (and finds no password in it).
  const auto small = testsupport::http_request(port, "POST", "/api/v1/guvenlik/parola/", {{"Cookie", cookie}},
                                               std::string(1024 * 1024, ' '));
  EXPECT_EQ(small.status, 400) << small.body;
  const auto status = testsupport::http_request(port, "GET", "/api/v1/setup/status/", {{"Cookie", cookie}});
  EXPECT_EQ(status.status, 200);
}

}  // namespace
}  // namespace desktop
