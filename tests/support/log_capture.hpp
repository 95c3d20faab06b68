// Collects what one logger writes during a test, as "LEVEL message" lines.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/logging.hpp"

namespace testsupport {

class LogCapture {
 public:
  explicit LogCapture(const std::string& logger)
      : logger_(base::get_logger(logger)), sink_(std::make_shared<Sink>()) {
    logger_.add_sink(sink_);
  }
  // The logger can only hand back all of its sinks at once, so the others
  // are put back: an outer capture of the same logger keeps listening.
  ~LogCapture() {
    for (auto& sink : logger_.remove_sinks()) {
      if (sink != sink_) logger_.add_sink(std::move(sink));
    }
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> guard(sink_->mutex);
    return sink_->lines;
  }

  void clear() {
    std::lock_guard<std::mutex> guard(sink_->mutex);
    sink_->lines.clear();
  }

 private:
  struct Sink : base::LogSink {
    void handle(const base::LogRecord& record) override {
      std::lock_guard<std::mutex> guard(mutex);
      lines.push_back(std::string(base::level_name(record.level)) + " " + record.message);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
  };

  base::Logger& logger_;
  std::shared_ptr<Sink> sink_;
};

}  // namespace testsupport
