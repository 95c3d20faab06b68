#include "desktop/logging_setup.hpp"

#include <mutex>
#include <utility>

#include "backend/framework/loggers.hpp"
#include "base/private_files.hpp"

namespace desktop {

namespace fs = std::filesystem;
using base::Logger;
using base::LogLevel;
using base::LogRecord;
using base::get_logger;


namespace {

// Length of a Unicode white-space character encoded at `pos`, or 0. The
// query cut stops at any white space, not only ASCII.
size_t unicode_space_length(std::string_view text, size_t pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char c = byte(pos);
  if (c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f)) return 1;
  if (c == 0xC2 && pos + 1 < text.size() && (byte(pos + 1) == 0x85 || byte(pos + 1) == 0xA0)) return 2;
  if (pos + 2 >= text.size()) return 0;
  const unsigned b1 = byte(pos + 1), b2 = byte(pos + 2);
  if (c == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;                 // U+1680
  if (c == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;
  if (c == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;                 // U+205F
  if (c == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;                 // U+3000
  return 0;
}

}  // namespace

std::string cut_query_strings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t mark = text.find('?', i);
    if (mark == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, mark - i));
    out += "?\xE2\x80\xA6";
    size_t end = mark + 1;
    while (end < text.size() && text[end] != '"' && text[end] != '\'' &&
           unicode_space_length(text, end) == 0) {
      ++end;
    }
    i = end;
  }
  return out;
}

std::string PiiSafeFormatter::format(const base::LogRecord& record) const {
  return cut_query_strings(base::LogFormatter::format(record));
}

namespace {

struct Installed {
  std::mutex mutex;
  std::shared_ptr<base::RotatingFileSink> file_sink;
};

Installed& installed() {
  // Never destroyed: worker threads may still log while the process ends.
  static Installed* instance = new Installed();
  return *instance;
}

}  // namespace

std::shared_ptr<base::RotatingFileSink> current_file_sink() {
  Installed& state = installed();
  std::lock_guard lock(state.mutex);
  return state.file_sink;
}

base::Logger& configure_logging(const fs::path& log_dir, base::LogLevel level, bool echo) {
  base::create_private_folders(log_dir);
  base::Logger& app = base::get_logger(LOGGER_NAME);
  app.set_level(level);
  app.set_propagate(false);
  for (auto& sink : app.remove_sinks()) sink->close();

  auto formatter = std::make_shared<const PiiSafeFormatter>();
  auto file_sink = std::make_shared<base::RotatingFileSink>(log_dir / LOG_FILE_NAME, detail::MAX_BYTES, detail::BACKUP_COUNT);
  file_sink->set_formatter(formatter);
  app.add_sink(file_sink);
  if (echo) {
    auto echo_sink = std::make_shared<base::StderrSink>();
    echo_sink->set_formatter(formatter);
    app.add_sink(echo_sink);
  }
  {
    Installed& state = installed();
    std::lock_guard lock(state.mutex);
    state.file_sink = file_sink;
  }
  apply_access_log_policy();
  return app;
}

void apply_access_log_policy() {
  for (const char* name : detail::ACCESS_LOGGERS) {
    base::Logger& logger = base::get_logger(name);
    logger.set_level(base::LogLevel::Error);
    logger.set_propagate(false);
    logger.remove_sinks();
    logger.add_sink(std::make_shared<base::NullSink>());
  }
  base::Logger& request = base::get_logger(framework::REQUEST_LOGGER);
  request.set_level(base::LogLevel::Error);
  request.set_propagate(false);
  request.remove_sinks();
  if (auto file_sink = current_file_sink()) {
    request.add_sink(file_sink);
  } else {
    request.add_sink(std::make_shared<base::NullSink>());
  }
}

}  // namespace desktop
