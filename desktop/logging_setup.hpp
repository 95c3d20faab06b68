// The application log: "orlavex" on a rotating UTF-8 file "uygulama.log" in
// the logs folder, an optional echo to standard error, and a formatter that
// cuts anything that looks like a query string, because a search for a
// student's name must never reach the disk. The access loggers of the
// server and the framework are silenced; the framework's request errors go
// to the same file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "backend/framework/loggers.hpp"
#include "base/logging.hpp"

namespace desktop {

inline constexpr const char* LOGGER_NAME = "orlavex";
inline constexpr const char* LOG_FILE_NAME = "uygulama.log";
// The embedded server's main and queue loggers and the framework's
// development-server logger: silenced completely.
inline constexpr const char* SERVER_ACCESS_LOGGER = "httpserver.access";
inline constexpr const char* SERVER_QUEUE_LOGGER = "httpserver.queue";
// The standard format with every "?" and what follows it up to white space
// or a quote replaced by "?…".
class PiiSafeFormatter : public base::LogFormatter {
 public:
  std::string format(const base::LogRecord& record) const override;
};

// Replaces each query-string-like run in `text` by "?…".
std::string cut_query_strings(std::string_view text);

// Replaces each query-string-like run in `text` by "?…".
std::string cut_query_strings(std::string_view text);

// Sets up "orlavex" on `log_dir`/uygulama.log (folder created if missing),
// with an echo to standard error when `echo`; replaces any earlier set-up and
// applies the access-log policy. Throws when the folder or file cannot be
// created.
base::Logger& configure_logging(const std::filesystem::path& log_dir, base::LogLevel level = base::LogLevel::Info,
                          bool echo = false);

// Silences the server's and framework's access loggers and routes the
// framework's request logger (errors only) to the current file sink.
void apply_access_log_policy();

// The process-wide file sink of the last configuration, or null.
std::shared_ptr<base::RotatingFileSink> current_file_sink();

}  // namespace desktop
