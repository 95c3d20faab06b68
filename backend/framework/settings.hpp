// The framework's settings: read once per process, at set-up, from a JSON
// settings file found on the backend search path, plus the environment
// variables that the file names.
//
// The settings file ("config.settings" -> config/settings.json):
//
//   {
//     "debug": false,
//     "installed_apps": ["setup", "frontend"],
//     "middleware": ["name", {"name": "name", "when_env": "VAR"}, ...],
//     "databases": {"default": {"name": "db.sqlite3", "dir_env": "VAR"}},
//     "frontend": {"dir_env": "VAR", "default_dir": "../frontend/dist"},
//     "migrations_dir": "migrations"
//   }
//
// A filter entry given as an object is part of the list only while its
// "when_env" variable is set and non-empty at the moment the settings are
// read. Relative folders are relative to the backend folder that holds the
// settings file.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/environ.hpp"

namespace framework {

// The environment variable that selects the settings; its default is set by
// whoever sets the framework up.
inline constexpr const char* SETTINGS_ENV_VAR = "FRAMEWORK_SETTINGS_MODULE";

// Raised for a settings file that is missing, unreadable or malformed, and
// for any setting the framework cannot work with.
class ImproperlyConfigured : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The list of backend folders searched for the settings, front first.
// Process-wide; guarded by a lock.
std::vector<std::string> search_path();
bool search_path_contains(const std::string& folder);
void search_path_insert_front(const std::string& folder);

struct DatabaseSettings {
  std::filesystem::path file;  // the SQLite file
};

struct Settings {
  std::filesystem::path settings_file;
  std::filesystem::path base_dir;  // the backend folder
  bool debug = false;
  std::vector<std::string> installed_apps;
  std::vector<std::string> middleware;  // resolved: conditional entries decided
  std::map<std::string, DatabaseSettings> databases;
  std::filesystem::path frontend_dir;
  std::filesystem::path migrations_dir;
};

// "config.settings" -> "config/settings.json". Throws ImproperlyConfigured
// for a selector that is not dotted identifiers (so the environment cannot
// point outside the backend folders).
std::filesystem::path settings_relative_path(const std::string& selector);

// Reads the settings named by `selector` from the first folder of `folders`
// that holds them, deciding conditional entries with `variables` (null: the
// process environment). Throws ImproperlyConfigured.
Settings load_settings(const std::string& selector, const std::vector<std::string>& folders,
                       const base::Environ* variables = nullptr);

// The process-wide settings. Throws ImproperlyConfigured before set-up.
const Settings& settings();
bool is_configured();

// Makes `loaded` the process-wide settings; null empties them. Called by the
// framework's set-up and by testing::reset, on the main thread.
void install_settings(std::unique_ptr<const Settings> loaded);
// Empties the backend search path (tests only, through testing::reset).
void clear_search_path();

}  // namespace framework
