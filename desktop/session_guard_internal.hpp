// The session_guard module's declarations that only its own sources and its tests
// use: steps and texts the tests drive one by one. Not part of its interface.
#pragma once

#include "desktop/session_guard.hpp"

namespace desktop {

namespace detail {
// The refusal, exactly as sent: 214 bytes of ASCII JSON.
inline constexpr std::string_view DENIED =
    "{\"code\": \"forbidden\", \"message\": \"Bu iste\\u011fe izin verilmedi. Program penceresini "
    "kapat\\u0131p yeniden a\\u00e7\\u0131n; verilere yaln\\u0131zca program\\u0131n kendi "
    "penceresinden eri\\u015filebilir.\", \"fields\": {}}";

// URL-safe Base64 without padding (RFC 4648 section 5).
std::string urlsafe_b64encode_nopad(const unsigned char* data, std::size_t size);

// Percent-encodes everything but ASCII letters, digits and "_.-~".
std::string quote(std::string_view text);

// The first non-empty of: cookie, header, query parameter.
SuppliedToken supplied_token(const framework::Request& request);

// Equality that takes the same time whatever the contents (the lengths are
// not secret: every token has 43 characters).
bool tokens_equal(std::string_view supplied, std::string_view expected);
}  // namespace detail

}  // namespace desktop
