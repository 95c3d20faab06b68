/*
 * Checks the session token that stands between a request and the backend: how it is generated, how
 * it is put into the window URL, and how the middleware demands it. The middleware tests share a
 * fixture that sets the environment variable first and then builds the guard around a small
 * handler. That handler counts its calls, so a refusal is shown to stop in front of the backend
 * and a pass to reach it once. Requests bring the token as cookie, header or query value.
 */
#include "desktop/session_guard.hpp"

#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "backend/framework/app.hpp"
#include "desktop/session_guard_internal.hpp"
#include "tests/support/test_support.hpp"

namespace desktop {
namespace {

using framework::Request;
using framework::Response;
using testsupport::ScopedEnv;

constexpr const char* TOKEN = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde";
// As long as TOKEN and different only in the first four characters, so a refusal comes from the
// content and not from the length.
constexpr const char* OLD_TOKEN = "ZZZZEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde";

// 43 characters of a 64-letter alphabet have room for 256 bits (43 * 6 = 258). The set drops
// repeats, so 16 entries at the end mean 16 different tokens.
TEST(SessionTokenTest, IsFortyThreeUrlSafeCharactersAndNewEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 16; ++i) {
    const std::string token = generate_session_token();
    ASSERT_EQ(token.size(), 43u);
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 16u);
}

TEST(WindowUrlTest, DropsTrailingSlashesAndPercentEncodesTheToken) {
  // '/', '+' and '=' have a meaning of their own in URLs and must be escaped. "ç" is two UTF-8
  // bytes and becomes %C3%A7, while '~' and '.' are unreserved and stay.
  struct Case {
    std::string base;
    std::string token;
    std::string expected;
  } cases[] = {
      {"http://127.0.0.1:41435", "T", "http://127.0.0.1:41435/?t=T"},
      {"http://127.0.0.1:41435/", "T", "http://127.0.0.1:41435/?t=T"},
      {"http://127.0.0.1:41435///", TOKEN, std::string("http://127.0.0.1:41435/?t=") + TOKEN},
      {"http://h:1", "a/b+c=", "http://h:1/?t=a%2Fb%2Bc%3D"},
      {"http://h:1", "ç ~.", "http://h:1/?t=%C3%A7%20~."},
  };
  for (const auto& c : cases) EXPECT_EQ(window_url(c.base, c.token), c.expected) << c.base << " " << c.token;
}

TEST(SessionTokenMiddlewareTest, DeclinesWithoutATokenInTheEnvironment) {
  // An unset variable and an empty one must count alike, or an empty token could become the
  // expected one.
  for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedEnv env(ENV_TOKEN, value);
    EXPECT_THROW(SessionTokenMiddleware([](const Request&) { return Response{}; }), framework::MiddlewareNotUsed);
  }
}

// The guard in front of a backend that answers with a chosen status and
// counts its calls.
struct GuardFixture : ::testing::Test {
  // Members are built in the order they are declared: the variable must be set before `guard`,
  // which reads it in its constructor.
  ScopedEnv env{ENV_TOKEN, TOKEN};
  int backend_status = 200;
  int backend_calls = 0;
  SessionTokenMiddleware guard{[this](const Request&) {
    ++backend_calls;
    Response response;
    response.status = backend_status;
    response.body = "backend";
    return response;
  }};

  // nullopt leaves a header out, while "" sends it with an empty value. The second cookie position
  // makes the guard search by name.
  static Request request(const std::string& target, std::optional<std::string> cookie,
                         std::optional<std::string> header) {
    framework::HeaderList headers;
    if (cookie) headers.emplace_back("Cookie", "other=1; ox_oturum=" + *cookie);
    if (header) headers.emplace_back("x-ox-token", *header);  // header names ignore case
    return Request("GET", target, headers);
  }
};

TEST_F(GuardFixture, RefusalIsTheFixedAsciiJsonOf214Bytes) {
  const std::string body = guard(Request("GET", "/")).body;
  EXPECT_EQ(body.size(), 214u);
  for (unsigned char c : body) EXPECT_LT(c, 0x80);
  const auto parsed = nlohmann::ordered_json::parse(body);
  EXPECT_EQ(parsed.dump(), "{\"code\":\"forbidden\",\"message\":\"Bu isteğe izin verilmedi. Program penceresini "
                           "kapatıp yeniden açın; verilere yalnızca programın kendi penceresinden "
                           "erişilebilir.\",\"fields\":{}}");
}

// An empty cookie or header counts as absent. The query is consulted only when neither has a
// value, so a wrong cookie is refused even beside a right query.
TEST_F(GuardFixture, AnswerTable) {
  const std::string right = TOKEN;
  struct Case {
    const char* what;
    std::optional<std::string> cookie;
    std::optional<std::string> header;
    std::string query;  // appended to the path
    bool passes;
    bool sets_cookie;
  } cases[] = {
      {"nothing", {}, {}, "", false, false},
      {"wrong query", {}, {}, "?t=nope", false, false},
      {"wrong header", {}, "nope", "", false, false},
      {"right cookie", right, {}, "", true, false},
      {"right header, no cookie", {}, right, "", true, false},
      {"right header, empty cookie", "", right, "", true, false},
      {"right header, wrong query", {}, right, "?t=nope", true, false},
      {"right query only", {}, {}, "?t=" + right, true, true},
      {"empty cookie and header, right query", "", "", "?a=1&t=" + right, true, true},
      {"old cookie wins over right query", OLD_TOKEN, {}, "?t=" + right, false, false},
      {"wrong header wins over right query", {}, "nope", "?t=" + right, false, false},
      {"right token with one byte more", right + "x", {}, "", false, false},
      {"non-ASCII token", "çç", {}, "", false, false},
      {"quoted right cookie", "\"" + right + "\"", {}, "", true, false},
  };
  for (const auto& c : cases) {
    backend_calls = 0;
    const Response response = guard(request("/api/v1/students/" + c.query, c.cookie, c.header));
    SCOPED_TRACE(c.what);
    if (c.passes) {
      EXPECT_EQ(response.status, 200);
      EXPECT_EQ(response.body, "backend");
      EXPECT_EQ(backend_calls, 1);
    } else {
      EXPECT_EQ(response.status, 403);
      EXPECT_EQ(response.body, testsupport::REFUSAL_BODY);
      EXPECT_EQ(response.content_type, "application/json");
      EXPECT_EQ(backend_calls, 0);
    }
    EXPECT_EQ(response.cookies.empty(), !c.sets_cookie);
  }
}

TEST_F(GuardFixture, CookieFromTheQueryIsASessionCookieAddedWhateverTheStatus) {
  for (int status : {200, 204, 404, 500}) {
    backend_status = status;
    const Response response = guard(request(std::string("/?t=") + TOKEN, {}, {}));
    EXPECT_EQ(response.status, status);
    ASSERT_EQ(response.cookies.size(), 1u);
    // Without Max-Age or Expires the browser keeps the cookie only for its own session.
    EXPECT_EQ(framework::serialize_set_cookie(response.cookies[0]),
              std::string("ox_oturum=") + TOKEN + "; Path=/; HttpOnly; SameSite=Strict");
  }
}

TEST_F(GuardFixture, RefusalDependsOnTheTokenAloneNotOnPathOrMethod) {
  for (const char* path : {"/", "/api/v1/setup/status/", "/app.js", "/api/v1/students/"}) {
    for (const char* method : {"GET", "POST", "DELETE"}) {
      const Response response = guard(Request(method, path));
      EXPECT_EQ(response.status, 403) << method << " " << path;
      EXPECT_EQ(response.body, testsupport::REFUSAL_BODY);
      EXPECT_EQ(response.body.find(TOKEN), std::string::npos);
    }
  }
  EXPECT_EQ(backend_calls, 0);
}

TEST_F(GuardFixture, KeepsTheTokenItSawAtConstruction) {
  // Changes the variable after the guard was built, which must neither admit the new token nor
  // lock out the first.
  ScopedEnv later(ENV_TOKEN, OLD_TOKEN);
  EXPECT_EQ(guard(request("/", TOKEN, {})).status, 200);
  EXPECT_EQ(guard(request("/", OLD_TOKEN, {})).status, 403);
}

// "abd" differs in the last byte only and "ab" is a prefix, so neither an early stop nor a
// comparison over the shorter length would pass.
TEST(TokensEqualTest, ComparesWholeContents) {
  EXPECT_TRUE(detail::tokens_equal("abc", "abc"));
  EXPECT_FALSE(detail::tokens_equal("abd", "abc"));
  EXPECT_FALSE(detail::tokens_equal("ab", "abc"));
  EXPECT_FALSE(detail::tokens_equal("", "abc"));
}

}  // namespace
}  // namespace desktop
