// The framework's process-wide state, shared by its own source files. Written
// during set-up on the main thread, only read afterwards.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "backend/framework/app.hpp"

namespace framework {

struct FrameworkState {
  FrameworkState();
  std::mutex mutex;
  std::unique_ptr<const Settings> settings;
  std::map<std::string, FilterFactory> filters;
  std::map<std::string, std::function<void(AppContext&)>> apps;
  Router router;
};

FrameworkState& state();

// Empties the backend search path (tests only, through testing::reset).
void _clear_search_path();

}  // namespace framework
