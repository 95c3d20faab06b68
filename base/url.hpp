// Reading web addresses: the one place that takes an address apart into its
// scheme, host, port and target. The window's navigation rules compare
// origins with it; a client that connects to an address can take its host,
// port and target from the same parts.
//
// Nothing here decodes percent escapes or checks a host's spelling: the
// parts are the text as written, apart from the scheme, which is compared
// without regard to case and is therefore given in lower case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

// The parts of an address with an authority: "scheme://[user@]host[:port][target]".
struct UrlParts {
  std::string scheme;  // in lower case
  std::string host;    // as written; a bracketed IPv6 host keeps its brackets
  std::string port;    // as written; empty when none is given
  std::string target;  // from the first "/", "?" or "#" after the authority; empty when none
};

// The text before the first ":", in lower case; empty when there is no ":".
std::string url_scheme(std::string_view url);

// The parts, or no value when the scheme is not followed by "//". The user
// part of the authority is dropped. The port is not checked.
std::optional<UrlParts> split_url(std::string_view url);

// "scheme://host:port" with scheme and host in lower case and the default
// port filled in (80 for http and ws, 443 for https and wss, 0 for other
// schemes), or no value for addresses without an authority or with a port
// that is not a number from 0 to 65535.
std::optional<std::string> url_origin(std::string_view url);

}  // namespace base
