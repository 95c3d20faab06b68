// Cookie headers, token headers and query strings come from any process that
// can reach the loopback port. The input is split at NUL bytes into a Cookie
// header, an X-OX-Token header and a request target; the parsers must not
// crash and the guard must let through exactly the right token.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "backend/framework/http.hpp"
#include "desktop/session_guard.hpp"
#include "desktop/session_guard_internal.hpp"

namespace {

constexpr const char* TOKEN = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde";

const desktop::SessionTokenMiddleware& guard() {
  static const desktop::SessionTokenMiddleware instance = [] {
    setenv(desktop::ENV_TOKEN, TOKEN, 1);
    return desktop::SessionTokenMiddleware([](const framework::Request&) { return framework::Response{}; });
  }();
  return instance;
}

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts(3);
  std::size_t part = 0;
  for (char c : input) {
    if (c == '\0' && part < 2) {
      ++part;
    } else {
      parts[part] += c;
    }
  }
  const std::string& cookie_header = parts[0];
  const std::string& token_header = parts[1];
  const std::string target = "/" + parts[2];

  for (const auto& [name, value] : framework::parse_cookie_header(cookie_header)) {
    check(!name.empty() && name.find(';') == std::string::npos && value.find(';') == std::string::npos);
  }
  for (const auto& [name, value] : framework::parse_query_string(parts[2])) {
    (void)name;
    (void)value;
  }
  check(framework::percent_decode(parts[2]).size() <= parts[2].size());

  framework::HeaderList headers;
  if (part >= 1) headers.emplace_back("Cookie", cookie_header);
  if (part >= 2) headers.emplace_back("X-OX-Token", token_header);
  const framework::Request request("GET", target, headers);
  const desktop::SuppliedToken supplied = desktop::detail::supplied_token(request);
  if (supplied.token) check(!supplied.token->empty());

  const framework::Response response = guard()(request);
  const bool right = supplied.token && *supplied.token == TOKEN;
  check(response.status == (right ? 200 : 403));
  if (!right) check(response.body == desktop::detail::DENIED && response.cookies.empty());
  check(response.cookies.size() == ((right && supplied.from_query) ? 1u : 0u));

  framework::Cookie cookie;
  cookie.name = "c";
  cookie.value = token_header;
  try {
    const std::string line = framework::serialize_set_cookie(cookie);
    check(line.find('\r') == std::string::npos && line.find('\n') == std::string::npos);
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
