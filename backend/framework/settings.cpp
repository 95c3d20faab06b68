#include "backend/framework/settings.hpp"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/path_text.hpp"

namespace framework {

namespace fs = std::filesystem;

namespace {

std::mutex& path_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::string>& path_list() {
  static std::vector<std::string> list;
  return list;
}

bool identifier(const std::string& part) {
  if (part.empty()) return false;
  return std::all_of(part.begin(), part.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

fs::path relative_to(const fs::path& base, const std::string& value) {
  const fs::path path = base::path_from_utf8(value);
  return path.is_absolute() ? path : (base / path).lexically_normal();
}

std::string require_string(const nlohmann::json& object, const char* key, const std::string& where) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) {
    throw ImproperlyConfigured(where + ": \"" + key + "\" must be a text");
  }
  return it->get<std::string>();
}

std::vector<std::string> resolve_middleware(const nlohmann::json& list, const base::Environ* variables) {
  if (!list.is_array()) throw ImproperlyConfigured("\"middleware\" must be a list");
  std::vector<std::string> names;
  for (const auto& entry : list) {
    if (entry.is_string()) {
      names.push_back(entry.get<std::string>());
    } else if (entry.is_object()) {
      const std::string name = require_string(entry, "name", "middleware entry");
      auto when = entry.find("when_env");
      if (when != entry.end()) {
        if (!when->is_string()) throw ImproperlyConfigured("middleware entry: \"when_env\" must be a text");
        if (!base::env_get_nonempty(variables, when->get<std::string>())) continue;
      }
      names.push_back(name);
    } else {
      throw ImproperlyConfigured("middleware entries are texts or objects");
    }
  }
  return names;
}

}  // namespace

std::vector<std::string> search_path() {
  std::lock_guard lock(path_mutex());
  return path_list();
}

bool search_path_contains(const std::string& folder) {
  std::lock_guard lock(path_mutex());
  const auto& list = path_list();
  return std::find(list.begin(), list.end(), folder) != list.end();
}

void search_path_insert_front(const std::string& folder) {
  std::lock_guard lock(path_mutex());
  path_list().insert(path_list().begin(), folder);
}

void clear_search_path() {
  std::lock_guard lock(path_mutex());
  path_list().clear();
}

fs::path settings_relative_path(const std::string& selector) {
  fs::path relative;
  std::stringstream parts(selector);
  std::string part;
  bool any = false;
  while (std::getline(parts, part, '.')) {
    if (!identifier(part)) throw ImproperlyConfigured("invalid settings name: " + selector);
    relative /= part;
    any = true;
  }
  if (!any || selector.back() == '.') throw ImproperlyConfigured("invalid settings name: " + selector);
  relative += ".json";
  return relative;
}

Settings load_settings(const std::string& selector, const std::vector<std::string>& folders,
                       const base::Environ* variables) {
  const fs::path relative = settings_relative_path(selector);
  Settings result;
  for (const auto& folder : folders) {
    std::error_code ec;
    const fs::path candidate = base::path_from_utf8(folder) / relative;
    if (fs::is_regular_file(candidate, ec)) {
      result.settings_file = candidate;
      result.base_dir = base::path_from_utf8(folder);
      break;
    }
  }
  if (result.settings_file.empty()) {
    throw ImproperlyConfigured("settings \"" + selector + "\" not found on the backend search path");
  }

  nlohmann::json doc;
  {
    std::ifstream in(result.settings_file, std::ios::binary);
    if (!in) throw ImproperlyConfigured("cannot read " + base::utf8_text(result.settings_file));
    try {
      doc = nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& error) {
      throw ImproperlyConfigured("malformed settings " + base::utf8_text(result.settings_file) + ": " + error.what());
    }
  }
  if (!doc.is_object()) throw ImproperlyConfigured("settings must be a JSON object");

  try {
    result.debug = doc.value("debug", false);
    result.installed_apps = doc.value("installed_apps", std::vector<std::string>{});
    result.middleware = resolve_middleware(doc.value("middleware", nlohmann::json::array()), variables);

    const auto databases = doc.value("databases", nlohmann::json::object());
    for (const auto& [alias, config] : databases.items()) {
      if (!config.is_object()) throw ImproperlyConfigured("database \"" + alias + "\" must be an object");
      const std::string name = require_string(config, "name", "database " + alias);
      fs::path dir = result.base_dir;
      if (auto env = config.find("dir_env"); env != config.end()) {
        const auto value = base::env_get_nonempty(variables, env->get<std::string>());
        if (!value) {
          throw ImproperlyConfigured("database \"" + alias + "\": " + env->get<std::string>() + " is not set");
        }
        dir = base::path_from_utf8(*value);
      }
      result.databases[alias] = DatabaseSettings{dir / base::path_from_utf8(name)};
    }

    const auto frontend = doc.value("frontend", nlohmann::json::object());
    std::optional<std::string> frontend_dir;
    if (auto env = frontend.find("dir_env"); env != frontend.end()) {
      frontend_dir = base::env_get_nonempty(variables, env->get<std::string>());
    }
    result.frontend_dir = frontend_dir ? base::path_from_utf8(*frontend_dir)
                                       : relative_to(result.base_dir, frontend.value("default_dir", "frontend"));
    result.migrations_dir = relative_to(result.base_dir, doc.value("migrations_dir", "migrations"));
  } catch (const nlohmann::json::exception& error) {
    throw ImproperlyConfigured("malformed settings " + base::utf8_text(result.settings_file) + ": " + error.what());
  }
  return result;
}

namespace {

// Written during set-up on the main thread, only read afterwards.
std::unique_ptr<const Settings>& installed() {
  static std::unique_ptr<const Settings> current;
  return current;
}

}  // namespace

const Settings& settings() {
  const Settings* current = installed().get();
  if (!current) throw ImproperlyConfigured("the framework is not set up");
  return *current;
}

bool is_configured() { return installed() != nullptr; }

void install_settings(std::unique_ptr<const Settings> loaded) { installed() = std::move(loaded); }

}  // namespace framework
