// The session guard: a request filter that refuses, with 403 and a fixed
// body, every request to the local server that does not carry this launch's
// token. The token comes with the window URL's query "t" and is then kept in
// the HttpOnly cookie "ox_oturum", so the page's script never needs it; the
// header "X-OX-Token" is accepted too.
//
// The guard logs nothing and never echoes the token; the only answer that
// holds it is the cookie sent back to the client that supplied it in the
// query. It reads the environment once, at construction, and afterwards only
// reads its own fields, so it is safe on many worker threads without a lock.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "backend/framework/http.hpp"

namespace desktop {

inline constexpr const char* ENV_TOKEN = "OX_SESSION_TOKEN";
inline constexpr const char* SESSION_COOKIE_NAME = "ox_oturum";
inline constexpr const char* TOKEN_QUERY_PARAM = "t";
inline constexpr const char* TOKEN_HEADER = "X-OX-Token";

// 43 characters of URL-safe Base64 (no padding) over 32 bytes from the
// system's secure random source. Throws base::crypto::CryptoLayerError (a
// std::runtime_error) if that source fails.
std::string generate_session_token();

// "{base_url without trailing '/'}/?t={token percent-encoded}".
std::string window_url(std::string_view base_url, std::string_view token);

struct SuppliedToken {
  std::optional<std::string> token;
  bool from_query = false;
};

class SessionTokenMiddleware {
 public:
  // Throws framework::MiddlewareNotUsed when OX_SESSION_TOKEN is absent or
  // empty: then the guard is not part of the chain (and the launch checks
  // for that separately).
  explicit SessionTokenMiddleware(framework::Handler next);
  framework::Response operator()(const framework::Request& request) const;

 private:
  std::string token_;
  framework::Handler next_;
};

// The guard's verdict from a request head alone, for the server to give
// before it reads any body byte: the same refusal as the middleware's when
// the head carries no valid token, otherwise no value. Reads
// OX_SESSION_TOKEN now; when it is absent or empty there is no guard and the
// function is empty. Safe on many threads.
std::function<std::optional<framework::Response>(const framework::Request& head)> head_guard_from_environment();

// The guard's entry in the backend's middleware settings.
inline constexpr const char* GUARD_MIDDLEWARE_PATH = "desktop.session_guard.SessionTokenMiddleware";

// Makes the guard known to the framework under its settings entry
// GUARD_MIDDLEWARE_PATH.
void register_session_guard();

}  // namespace desktop
