// A small logger hierarchy in the manner of dotted names: records go to a
// logger's own sinks and up to its parents', filtered by level. Sinks for
// standard error and for a rotating UTF-8 file, and a formatter of the
// standard line.
//
// Thread-safe: loggers may be used from any thread; each sink writes one
// record at a time under its own lock, rotation included. Logging never
// throws to the caller: a failed write loses the record and leaves a notice
// on standard error.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/path_text.hpp"

namespace base {

enum class LogLevel : int { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

const char* level_name(LogLevel level);

struct LogRecord {
  std::string logger;
  LogLevel level = LogLevel::Info;
  std::string message;  // placeholders already filled in
  std::exception_ptr error;  // failure details, or null
  std::chrono::system_clock::time_point time;
};

// The standard line format: "2025-01-06 08:15:03,042 INFO orlavex text",
// followed by the failure details on the next lines.
class LogFormatter {
 public:
  virtual ~LogFormatter() = default;
  virtual std::string format(const LogRecord& record) const;
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  // Writes one record; must not throw.
  virtual void handle(const LogRecord& record) = 0;
  virtual void close() {}
  void set_formatter(std::shared_ptr<const LogFormatter> formatter);

 protected:
  std::string render(const LogRecord& record) const;
  std::shared_ptr<const LogFormatter> formatter_;
};

// Discards every record.
class NullSink : public LogSink {
 public:
  void handle(const LogRecord&) override {}
};

// Writes to standard error; writes nothing where there is no such stream.
class StderrSink : public LogSink {
 public:
  void handle(const LogRecord& record) override;

 private:
  std::mutex mutex_;
};

// Appends to a file and rotates it before a line would make it reach
// `max_bytes`: name.2 -> name.3, name.1 -> name.2, name -> name.1.
class RotatingFileSink : public LogSink {
 public:
  // Opens (creates) the file for appending; throws std::runtime_error if it
  // cannot be opened.
  RotatingFileSink(std::filesystem::path path, std::uintmax_t max_bytes, int backup_count);
  ~RotatingFileSink() override;
  void handle(const LogRecord& record) override;
  void close() override;
  const std::filesystem::path& path() const { return path_; }

 private:
  bool open_locked();
  void rotate_locked();

  std::filesystem::path path_;
  std::uintmax_t max_bytes_;
  int backup_count_;
  std::mutex mutex_;
  std::ofstream stream_;
  std::uintmax_t size_ = 0;
};

// Fills "%s" and "%d" in order with `args`; "%%" is a literal percent sign.
std::string fill_placeholders(std::string_view format, const std::vector<std::string>& args);

template <typename T>
std::string to_log_text(const T& value) {
  if constexpr (std::is_same_v<T, std::filesystem::path>) {
    return utf8_text(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return value ? "True" : "False";
  } else if constexpr (std::is_arithmetic_v<T>) {
    return std::to_string(value);
  } else {
    return std::string(value);
  }
}

// A named logger. Records go to its own sinks and, while propagation is on,
// to those of each parent in turn ("orlavex.backup" -> "orlavex" -> root).
class Logger {
 public:
  explicit Logger(std::string name, Logger* parent);

  const std::string& name() const { return name_; }
  // An unset level defers to the parent; the root's default is Warning.
  void set_level(std::optional<LogLevel> level);
  std::optional<LogLevel> level() const;
  LogLevel effective_level() const;
  bool is_enabled_for(LogLevel level) const { return level >= effective_level(); }
  void set_propagate(bool propagate);
  bool propagate() const;
  void add_sink(std::shared_ptr<LogSink> sink);
  // Detaches every sink and returns them, so the caller may close them.
  std::vector<std::shared_ptr<LogSink>> remove_sinks();
  std::vector<std::shared_ptr<LogSink>> sinks() const;

  void log(LogLevel level, std::string message, std::exception_ptr error = nullptr);

  template <typename... Args>
  void debug(std::string_view format, const Args&... args) { emit(LogLevel::Debug, nullptr, format, args...); }
  template <typename... Args>
  void info(std::string_view format, const Args&... args) { emit(LogLevel::Info, nullptr, format, args...); }
  template <typename... Args>
  void warning(std::string_view format, const Args&... args) { emit(LogLevel::Warning, nullptr, format, args...); }
  template <typename... Args>
  void error(std::string_view format, const Args&... args) { emit(LogLevel::Error, nullptr, format, args...); }
  template <typename... Args>
  void critical(std::string_view format, const Args&... args) { emit(LogLevel::Critical, nullptr, format, args...); }
  // An error-level record that carries the failure's details.
  template <typename... Args>
  void exception(std::exception_ptr error, std::string_view format, const Args&... args) {
    emit(LogLevel::Error, error, format, args...);
  }
  template <typename... Args>
  void warning_with(std::exception_ptr error, std::string_view format, const Args&... args) {
    emit(LogLevel::Warning, error, format, args...);
  }

 private:
  template <typename... Args>
  void emit(LogLevel level, std::exception_ptr error, std::string_view format, const Args&... args) {
    if (!is_enabled_for(level)) return;
    log(level, fill_placeholders(format, {to_log_text(args)...}), error);
  }

  std::string name_;
  Logger* parent_;
  mutable std::mutex mutex_;
  std::optional<LogLevel> level_;
  bool propagate_ = true;
  std::vector<std::shared_ptr<LogSink>> sinks_;
};

// The logger of that dotted name ("" is the root), made on first use.
Logger& get_logger(const std::string& name);

}  // namespace base
