// Log records made by hand, for the tests of the log's sinks and formatters.
#pragma once

#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "base/logging.hpp"

namespace testsupport {

// An INFO record of the program's logger "orlavex", made now.
inline base::LogRecord log_record(std::string message, std::exception_ptr error = nullptr) {
  return base::LogRecord{"orlavex", base::LogLevel::Info, std::move(message), error, std::chrono::system_clock::now()};
}

}  // namespace testsupport
