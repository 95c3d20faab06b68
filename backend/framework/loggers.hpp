// The names of the framework's own loggers. The embedding program decides
// where they write; the framework only names them.
#pragma once

namespace framework {

// Errors of request handling (a view that throws, a 5xx answer).
inline constexpr const char* REQUEST_LOGGER = "framework.request";
// The development server's access lines.
inline constexpr const char* DEVSERVER_LOGGER = "framework.devserver";

}  // namespace framework
