/*
 * Starts the real backend inside the test process and logs in as the window would, trading a fresh
 * token in the URL for the session cookie. The token is in the environment before the application
 * is built, because the guard reads it at construction. Later requests send only the cookie.
 */
#include "tests/support/backend_session.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "backend/framework/db.hpp"
#include "desktop/backend_bootstrap.hpp"
#include "desktop/server.hpp"
#include "desktop/session_guard.hpp"
#include "tests/support/test_support.hpp"

namespace testsupport {

struct BackendSession::Running {
  explicit Running(const std::filesystem::path& data_dir)
      : token(desktop::generate_session_token()), token_env(desktop::ENV_TOKEN, token) {
    desktop::prepare_backend(source_root() / "backend", data_dir);
    server.emplace(desktop::build_web_application());
    server->start();
    server->wait_until_ready();
  }
  ~Running() {
    server->stop();
    server.reset();
    // Comes after the server is gone, so no request still needs a connection.
    framework::close_all_connections();
  }

  // Must stay ahead of `token_env`, which is initialised from it.
  std::string token;
  ScopedEnv token_env;
  std::optional<desktop::BackgroundServer> server;
};

BackendSession::BackendSession(const std::filesystem::path& data_dir)
    : running_(std::make_unique<Running>(data_dir)) {
  const HttpAnswer page = http_request(port(), "GET", "/?t=" + running_->token);
  EXPECT_EQ(page.status, 200);
  const std::string set_cookie = page.header("Set-Cookie").value_or("");
  // Keeps the part before the first ';', so "a=b; Path=/" gives "a=b".
  cookie_ = set_cookie.substr(0, set_cookie.find(';'));
  EXPECT_TRUE(cookie_.starts_with(std::string(desktop::SESSION_COOKIE_NAME) + "=")) << set_cookie;
}

BackendSession::~BackendSession() = default;

int BackendSession::port() const { return running_->server->port(); }

HttpAnswer BackendSession::get(const std::string& target) const {
  return http_request(port(), "GET", target, {{"Cookie", cookie_}});
}

HttpAnswer BackendSession::post_json(const std::string& target, const std::string& body) const {
  return http_request(port(), "POST", target, {{"Cookie", cookie_}, {"Content-Type", "application/json"}}, body);
}

}  // namespace testsupport
