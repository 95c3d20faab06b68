// The http_client module's declarations that only its own sources and its tests
// use: steps and texts the tests drive one by one. Not part of its interface.
#pragma once

#include "desktop/http_client.hpp"

namespace desktop {

namespace detail {
// One GET on a connection of its own; as HttpStatusClient::status_code.
int status_code(const std::string& url, double timeout);
}  // namespace detail

}  // namespace desktop
