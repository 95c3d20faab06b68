#include "base/logging.hpp"

#include <cstdio>
#include <map>
#include <utility>

#include "base/console.hpp"
#include "base/error_text.hpp"
#include "base/local_time.hpp"
#include "base/path_text.hpp"
#include "base/private_files.hpp"
#include "base/text_file.hpp"

namespace base {

namespace fs = std::filesystem;

const char* level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO";
    case LogLevel::Warning: return "WARNING";
    case LogLevel::Error: return "ERROR";
    case LogLevel::Critical: return "CRITICAL";
  }
  return "NOTSET";
}

std::string fill_placeholders(std::string_view format, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(format.size() + 32);
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      const char spec = format[i + 1];
      if (spec == '%') {
        out += '%';
        ++i;
        continue;
      }
      if ((spec == 's' || spec == 'd') && next < args.size()) {
        out += args[next++];
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

std::string LogFormatter::format(const LogRecord& record) const {
  using namespace std::chrono;
  const auto since_epoch = record.time.time_since_epoch();
  const std::time_t seconds = duration_cast<std::chrono::seconds>(since_epoch).count();
  const int millis = static_cast<int>(duration_cast<milliseconds>(since_epoch).count() % 1000);
  const std::tm tm = local_tm(seconds);
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d,%03d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  std::string text = std::string(stamp) + " " + level_name(record.level) + " " + record.logger +
                     " " + record.message;
  if (record.error) text += "\n" + error_details(record.error);
  return text;
}

void LogSink::set_formatter(std::shared_ptr<const LogFormatter> formatter) {
  formatter_ = std::move(formatter);
}

std::string LogSink::render(const LogRecord& record) const {
  static const LogFormatter plain;
  return (formatter_ ? *formatter_ : plain).format(record);
}

void StderrSink::handle(const LogRecord& record) {
  try {
    std::string line = render(record) + "\n";
    std::lock_guard lock(mutex_);
    write_stderr(line);
  } catch (...) {
    // An echo that cannot be written is simply lost.
  }
}

RotatingFileSink::RotatingFileSink(fs::path path, std::uintmax_t max_bytes, int backup_count)
    : path_(std::move(path)), max_bytes_(max_bytes), backup_count_(backup_count) {
  std::lock_guard lock(mutex_);
  if (!open_locked()) {
    throw std::runtime_error("Günlük dosyası açılamadı: " + utf8_text(path_));
  }
}

RotatingFileSink::~RotatingFileSink() { close(); }

bool RotatingFileSink::open_locked() {
  prepare_private_file(path_);
  stream_.open(path_, std::ios::binary | std::ios::app);
  if (!stream_) return false;
  std::error_code ec;
  size_ = fs::file_size(path_, ec);
  if (ec) size_ = 0;
  return true;
}

void RotatingFileSink::close() {
  std::lock_guard lock(mutex_);
  if (stream_.is_open()) stream_.close();
}

void RotatingFileSink::rotate_locked() {
  auto numbered = [&](int n) {
    fs::path name = path_;
    name += "." + std::to_string(n);
    return name;
  };
  auto fail = [&](const fs::path& name, const std::string& reason) {
    // Whatever did not move stays where it was, and the current file is
    // opened again for appending: only the record at hand is lost.
    if (!stream_.is_open()) open_locked();
    throw std::runtime_error("günlük döndürülemedi: " + utf8_text(name.filename()) + ": " + reason);
  };
  std::error_code ec;
  // Only our own numbered files are moved: a folder or anything else under
  // one of their names stops the rotation before a single file has moved.
  int gap = backup_count_;
  for (int n = backup_count_; n >= 1; --n) {
    const fs::file_status status = fs::symlink_status(numbered(n), ec);
    if (!fs::exists(status)) gap = n;
    else if (!fs::is_regular_file(status)) fail(numbered(n), "dosya değil");
  }
  stream_.close();
  if (backup_count_ == 0) {
    fs::resize_file(path_, 0, ec);
    if (ec) fail(path_, ec.message());
  } else {
    // Files move up only as far as the lowest free number, newest last: when
    // a move fails (on Windows another process may hold a file open) every
    // file is still under a name of its own, and the next attempt moves
    // nothing onto an existing file again.
    for (int n = gap; n >= 1; --n) {
      const fs::path source = n == 1 ? path_ : numbered(n - 1);
      fs::rename(source, numbered(n), ec);
      if (ec) fail(source, ec.message());
    }
  }
  stream_.clear();
  prepare_private_file(path_);
  stream_.open(path_, std::ios::binary | std::ios::trunc);
  size_ = 0;
}

void RotatingFileSink::handle(const LogRecord& record) {
  std::string line;
  try {
    line = with_platform_line_ends(render(record) + "\n");
  } catch (...) {
    write_stderr("Günlük kaydı biçimlendirilemedi; kayıt atlandı.\n");
    return;
  }
  std::lock_guard lock(mutex_);
  try {
    if (!stream_.is_open() && !open_locked()) throw std::runtime_error("dosya açılamadı");
    // An empty file is never rotated: that would only push real history out.
    if (size_ > 0 && size_ + line.size() >= max_bytes_) rotate_locked();
    if (!stream_.is_open()) throw std::runtime_error("dosya açılamadı");
    stream_.write(line.data(), static_cast<std::streamsize>(line.size()));
    stream_.flush();
    if (!stream_) {
      stream_.clear();
      throw std::runtime_error("yazılamadı");
    }
    size_ += line.size();
  } catch (const std::exception& e) {
    write_stderr(std::string("Günlük kaydı yazılamadı (") + e.what() + "); kayıt atlandı.\n");
  }
}

// --- logger hierarchy -------------------------------------------------------

Logger::Logger(std::string name, Logger* parent) : name_(std::move(name)), parent_(parent) {}

void Logger::set_level(std::optional<LogLevel> level) {
  std::lock_guard lock(mutex_);
  level_ = level;
}

std::optional<LogLevel> Logger::level() const {
  std::lock_guard lock(mutex_);
  return level_;
}

LogLevel Logger::effective_level() const {
  for (const Logger* logger = this; logger; logger = logger->parent_) {
    if (auto level = logger->level()) return *level;
  }
  return LogLevel::Warning;
}

void Logger::set_propagate(bool propagate) {
  std::lock_guard lock(mutex_);
  propagate_ = propagate;
}

bool Logger::propagate() const {
  std::lock_guard lock(mutex_);
  return propagate_;
}

void Logger::add_sink(std::shared_ptr<LogSink> sink) {
  std::lock_guard lock(mutex_);
  sinks_.push_back(std::move(sink));
}

std::vector<std::shared_ptr<LogSink>> Logger::remove_sinks() {
  std::lock_guard lock(mutex_);
  return std::exchange(sinks_, {});
}

std::vector<std::shared_ptr<LogSink>> Logger::sinks() const {
  std::lock_guard lock(mutex_);
  return sinks_;
}

void Logger::log(LogLevel level, std::string message, std::exception_ptr error) {
  if (!is_enabled_for(level)) return;
  LogRecord record{name_, level, std::move(message), error, std::chrono::system_clock::now()};
  for (Logger* logger = this; logger; logger = logger->parent_) {
    for (const auto& sink : logger->sinks()) sink->handle(record);
    if (!logger->propagate()) break;
  }
}

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<Logger>> loggers;
};

Registry& registry() {
  // Never destroyed: worker threads may still log while the process ends.
  static Registry* instance = new Registry();
  return *instance;
}

Logger& get_logger_locked(Registry& reg, const std::string& name) {
  auto it = reg.loggers.find(name);
  if (it != reg.loggers.end()) return *it->second;
  Logger* parent = nullptr;
  if (!name.empty()) {
    const auto dot = name.rfind('.');
    parent = &get_logger_locked(reg, dot == std::string::npos ? std::string() : name.substr(0, dot));
  }
  auto& slot = reg.loggers[name];
  slot = std::make_unique<Logger>(name, parent);
  return *slot;
}

}  // namespace

Logger& get_logger(const std::string& name) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  return get_logger_locked(reg, name);
}


}  // namespace base
