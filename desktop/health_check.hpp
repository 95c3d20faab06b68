// The check from outside, before the window opens, that the embedded server
// answers, that its session guard refuses a request without the token, and
// that the application answers one with it.
#pragma once

#include <string>

#include "desktop/server.hpp"

namespace desktop {

// Probe 1 without token must give exactly 403; probe 2 with "?t=token" must
// give 2xx; both on one kept-alive connection. ServerStartError otherwise; a
// connection failure of probe 1 is converted too, one of probe 2 passes
// unchanged.
void check_health(const std::string& base_url, const std::string& token, const std::string& path = HEALTH_PATH,
                  double timeout = 10.0);

}  // namespace desktop
