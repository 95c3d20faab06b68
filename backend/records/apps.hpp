// The records backend's apps on the framework:
//   "setup"    - GET /api/v1/setup/status/: {"status": "ok", "setup_complete": bool}
//                while the application and its database answer;
//   "guvenlik" - the application password (see security_api.hpp);
//   "kayitlar" - the discipline records (see records_api.hpp);
//   "frontend" - the front end's files, "/" being its page.
#pragma once

namespace records {

inline constexpr const char* STATUS_PATH = "/api/v1/setup/status/";

// Registers the apps with the framework (by the names above). Idempotent.
void register_apps();

}  // namespace records
