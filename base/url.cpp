#include "base/url.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace base {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

unsigned default_port(const std::string& scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return 0;
}

}  // namespace

std::string url_scheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return {};
  return lower(url.substr(0, colon));
}

std::optional<UrlParts> split_url(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || url.compare(colon + 1, 2, "//") != 0) return std::nullopt;
  UrlParts parts;
  parts.scheme = lower(url.substr(0, colon));
  const auto authority_start = colon + 3;
  const auto authority_end = url.find_first_of("/?#", authority_start);
  std::string_view authority = url.substr(authority_start, authority_end == std::string_view::npos
                                                               ? std::string_view::npos
                                                               : authority_end - authority_start);
  if (authority_end != std::string_view::npos) parts.target = std::string(url.substr(authority_end));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  parts.host = std::string(authority);
  // A bracketed IPv6 host keeps its colons.
  const auto host_end = authority.rfind(']');
  const auto port_colon = authority.rfind(':');
  if (port_colon != std::string_view::npos && (host_end == std::string_view::npos || port_colon > host_end)) {
    parts.host = std::string(authority.substr(0, port_colon));
    parts.port = std::string(authority.substr(port_colon + 1));
  }
  return parts;
}

std::optional<std::string> url_origin(std::string_view url) {
  const std::optional<UrlParts> parts = split_url(url);
  if (!parts) return std::nullopt;
  unsigned number = default_port(parts->scheme);
  if (!parts->port.empty()) {
    const std::string& port = parts->port;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (ec != std::errc() || end != port.data() + port.size() || number > 65535) return std::nullopt;
  }
  return parts->scheme + "://" + lower(parts->host) + ":" + std::to_string(number);
}

}  // namespace base
