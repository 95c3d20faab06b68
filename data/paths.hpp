// Where the launcher keeps its files on each platform, where the install
// folder's resources are, and whether the data sit in a synchronised folder.
//
// Everything is computed from an environment map and a platform name, so the
// Windows layout can be checked on any system. Computing a layout never
// touches the disk; `AppPaths::ensure` is the only step that creates folders.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/environ.hpp"

namespace data {

inline constexpr const char* APP_DIR_NAME_WINDOWS = "Orlavex";
inline constexpr const char* APP_DIR_NAME_XDG = "orlavex";
inline constexpr const char* ENV_APP_HOME = "OX_APP_HOME";
inline constexpr const char* ENV_BACKEND_DIR = "OX_BACKEND_DIR";
inline constexpr const char* DB_FILE_NAME = "db.sqlite3";
inline constexpr const char* LOCK_FILE_NAME = "instance.lock";
inline constexpr const char* VERSION_STAMP_FILE_NAME = "surum.json";
// The backend's settings module, relative to the backend folder.
inline constexpr const char* BACKEND_SETTINGS_FILE = "config/settings.json";
// A file of this name beside the executable marks an install folder.
inline constexpr const char* BUNDLE_MARKER_FILE_NAME = ".orlavex-bundle";

// The five folders of one launch. Immutable once resolved.
struct AppPaths {
  std::filesystem::path root;
  std::filesystem::path data;
  std::filesystem::path backups;
  std::filesystem::path logs;
  std::filesystem::path cache;

  std::filesystem::path db_path() const { return data / DB_FILE_NAME; }
  std::filesystem::path lock_path() const { return root / LOCK_FILE_NAME; }
  std::filesystem::path version_stamp_path() const { return data / VERSION_STAMP_FILE_NAME; }
  std::filesystem::path webview_storage_path() const { return cache / "webview"; }

  // Whose folder `root` is: the platform layout's own, or one the user
  // named (OX_APP_HOME, --data-dir), which keeps its mode once it exists.
  enum class Root { Own, ChosenByUser };

  // Creates root, data, backups, logs and cache in that order, with missing
  // parents, each folder it creates private to the user (POSIX 0700).
  // Nothing in an existing folder is touched, but data, backups, logs and
  // cache, and root when it is the program's `Own`, lose the group and other
  // access an earlier version may have left them (see private_files.hpp).
  // Throws std::filesystem::filesystem_error unchanged; folders made before
  // stay.
  void ensure(Root root_kind = Root::ChosenByUser) const;

  bool operator==(const AppPaths&) const = default;
};

// The layout for `env` (null: process environment) and `platform`
// (empty: the running system). OX_APP_HOME wins everywhere; "win*" gets
// LOCALAPPDATA; everything else follows the XDG base directories.
// Throws std::runtime_error only when a home folder is needed and none exists.
AppPaths resolve_app_paths(const base::Environ* env = nullptr, const std::string& platform = {});

// Windows' MAX_PATH: the longest path, its terminating null included, that
// the file functions take without the long-path prefix.
inline constexpr std::size_t WINDOWS_MAX_PATH = 260;
// Room kept in every folder for the names the program puts in it (backup
// files, log rotations, the database's -wal and -shm).
inline constexpr std::size_t NAME_ROOM_IN_FOLDER = 64;

// On Windows ("win*"; `platform` empty: the running system), a Turkish
// message naming the first of the five folders whose path, with a name of
// NAME_ROOM_IN_FOLDER characters in it, would not fit in WINDOWS_MAX_PATH
// (lengths in UTF-16 units). No value elsewhere or when all fit. Touches no
// disk and never throws, so a launch can stop before it creates anything.
std::optional<std::string> path_length_problem(const AppPaths& paths, const std::string& platform = {});

// `Own` for the platform layout, `ChosenByUser` when OX_APP_HOME names the
// root (`env` null: the process environment, where --data-dir puts it).
AppPaths::Root root_kind(const base::Environ* env = nullptr);

// A Turkish warning when `path` looks like a cloud-synchronised or roaming
// folder, otherwise no value. Never throws.
std::optional<std::string> check_sync_hazard(const std::filesystem::path& path);

// True when the executable sits in an install folder: its own folder (links
// followed) holds the bundle marker file.
bool runs_packed();

// Raised when a shipped program finds no bundle marker beside itself and no
// development tree was named. The message is Turkish, names the folder and
// tells the user to reinstall.
class InstallationIncompleteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Makes this process a run from a development tree: resources come from
// `source_root` (the folder that holds VERSION and backend/) and plugins from
// `plugin_dir`, whatever the executable's folder holds. Only the development
// entry and the tests call it, so that no shipped program carries the build
// machine's folders. Call it before any other thread starts; not thread-safe.
void use_development_tree(const std::filesystem::path& source_root, const std::filesystem::path& plugin_dir);

// The plugin folder named by use_development_tree, or empty.
std::filesystem::path development_plugin_dir();

// The user's home folder: HOME, else USERPROFILE, else the system's answer
// (os_home_dir).
std::filesystem::path home_dir(const base::Environ* env);

// The folder with VERSION, backend/ and the icon: the development tree's
// root (absolute, links resolved) when one was named, else the install
// folder. Throws InstallationIncompleteError when neither applies.
std::filesystem::path resource_root();
// Throws InstallationIncompleteError unless resource_root() has an answer.
void require_installation();

// Raised when no backend folder holds the settings file.
class BackendNotFoundError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The first of OX_BACKEND_DIR and resource_root()/backend (the bundle when
// packed, the source root in a development tree) that holds
// config/settings.json as a regular file.
// Throws BackendNotFoundError otherwise, InstallationIncompleteError as
// resource_root() does.
std::filesystem::path resolve_backend_dir(const base::Environ* env = nullptr);

// The absolute path of the running executable, links resolved.
std::filesystem::path executable_path();
// The operating system's idea of the user's home folder, or empty.
std::filesystem::path os_home_dir();

}  // namespace data
