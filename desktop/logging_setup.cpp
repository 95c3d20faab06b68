#include "desktop/logging_setup.hpp"

#include <mutex>
#include <utility>

#include "backend/framework/loggers.hpp"
#include "base/private_files.hpp"
#include "base/utf8.hpp"
#include "desktop/logging_setup_internal.hpp"

namespace desktop {

namespace fs = std::filesystem;
using base::Logger;
using base::LogLevel;
using base::LogRecord;
using base::get_logger;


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
           base::unicode_space_length(text, end) == 0) {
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
