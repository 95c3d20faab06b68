#include "backend/framework/app.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend/framework/db.hpp"
#include "backend/framework/loggers.hpp"
#include "backend/framework/testing.hpp"
#include "base/environ.hpp"
#include "base/logging.hpp"

namespace framework {

namespace {

// The framework's process-wide state. Written during set-up on the main
// thread, only read afterwards.
struct FrameworkState {
  FrameworkState();
  std::mutex mutex;
  std::map<std::string, FilterFactory> filters;
  std::map<std::string, std::function<void(AppContext&)>> apps;
  Router router;
};

FrameworkState::FrameworkState() {
  filters["framework.middleware.SecurityHeadersMiddleware"] = filter_factory<SecurityHeadersMiddleware>();
}

FrameworkState& state() {
  static FrameworkState instance;
  return instance;
}

// The framework's loggers start from a clean state at set-up: each follows
// "framework" again (level unset, no sinks of its own, propagating), so the
// settings' debug switch alone decides what they say. An embedding program
// that wants other rules applies them after set-up.
void configure_framework_logging(const Settings& current) {
  base::get_logger("framework").set_level(current.debug ? base::LogLevel::Debug : base::LogLevel::Info);
  for (const char* name : {framework::REQUEST_LOGGER, framework::DEVSERVER_LOGGER}) {
    base::Logger& logger = base::get_logger(name);
    logger.set_level(std::nullopt);
    logger.remove_sinks();
    logger.set_propagate(true);
  }
}

// The innermost layer: a view that throws gives a 500 answer in the API's
// error shape, and the failure goes to the request logger with the path only
// (queries may carry personal data).
Handler guarded_router() {
  return [](const Request& request) -> Response {
    try {
      Response response = state().router(request);
      if (response.status >= 500 && !response.logged) {
        base::get_logger(framework::REQUEST_LOGGER)
            .error("Sunucu hatası %d: %s %s", response.status, request.method(), request.path());
      }
      return response;
    } catch (...) {
      base::get_logger(framework::REQUEST_LOGGER)
          .exception(std::current_exception(), "İstek işlenemedi: %s %s", request.method(), request.path());
      return error_response(500, "server_error", "Beklenmeyen bir hata oluştu.");
    }
  };
}

}  // namespace


void register_filter(const std::string& dotted_name, FilterFactory factory) {
  std::lock_guard lock(state().mutex);
  state().filters[dotted_name] = std::move(factory);
}

void register_app(const std::string& name, std::function<void(AppContext&)> ready) {
  std::lock_guard lock(state().mutex);
  state().apps[name] = std::move(ready);
}

void setup() {
  {
    std::lock_guard lock(state().mutex);
    if (is_configured()) return;
  }
  setup(load_settings(base::env_get(nullptr, SETTINGS_ENV_VAR).value_or("config.settings"), search_path()));
}

void setup(Settings settings) {
  FrameworkState& s = state();
  std::lock_guard lock(s.mutex);
  if (is_configured()) return;
  auto loaded = std::make_unique<Settings>(std::move(settings));

  s.router.clear();
  AppContext context{*loaded, s.router};
  try {
    for (const auto& name : loaded->installed_apps) {
      auto app = s.apps.find(name);
      if (app == s.apps.end()) throw ImproperlyConfigured("unknown app \"" + name + "\"");
      app->second(context);
    }
  } catch (...) {
    s.router.clear();
    throw;
  }
  configure_framework_logging(*loaded);
  install_settings(std::move(loaded));
}

Handler get_request_handler() {
  FrameworkState& s = state();
  std::lock_guard lock(s.mutex);
  if (!is_configured()) throw ImproperlyConfigured("the framework is not set up");
  // Resolve every name first, so an unknown one fails before any filter is
  // built.
  std::vector<FilterFactory> factories;
  for (const auto& name : settings().middleware) {
    auto it = s.filters.find(name);
    if (it == s.filters.end()) throw ImproperlyConfigured("unknown middleware \"" + name + "\"");
    factories.push_back(it->second);
  }
  Handler handler = guarded_router();
  for (auto it = factories.rbegin(); it != factories.rend(); ++it) {
    try {
      handler = (*it)(handler);
    } catch (const MiddlewareNotUsed&) {
      // The filter declined: the chain goes on without it.
    }
  }
  return handler;
}

std::size_t body_limit(const Request& head) {
  // The router is written only during set-up, before any server runs.
  return state().router.body_limit(head.path());
}

Response SecurityHeadersMiddleware::operator()(const Request& request) const {
  Response response = next_(request);
  if (!response.header("X-Content-Type-Options")) response.set_header("X-Content-Type-Options", "nosniff");
  if (!response.header("X-Frame-Options")) response.set_header("X-Frame-Options", "DENY");
  if (!response.header("Referrer-Policy")) response.set_header("Referrer-Policy", "no-referrer");
  return response;
}

namespace testing {

void reset() {
  FrameworkState& s = state();
  {
    std::lock_guard lock(s.mutex);
    install_settings(nullptr);
    s.router.clear();
  }
  close_all_connections();
  clear_search_path();
}

}  // namespace testing

}  // namespace framework
