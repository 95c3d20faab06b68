#include "data/paths.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/path_text.hpp"
#include "base/private_files.hpp"
#include "data/paths_internal.hpp"

namespace data {

namespace fs = std::filesystem;

void AppPaths::ensure(Root root_kind) const {
  for (const fs::path* folder : {&root, &data, &backups, &logs, &cache}) {
    base::create_private_folders(*folder);
  }
  // Earlier versions made these with the umask's mode, which usually lets
  // every account on the computer read them.
  if (root_kind == Root::Own) base::make_folder_private(root);
  for (const fs::path* folder : {&data, &backups, &logs, &cache}) base::make_folder_private(*folder);
}

namespace {

// UTF-16 code units of UTF-8 text: one per character, two above U+FFFF.
std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

}  // namespace

std::optional<std::string> path_length_problem(const AppPaths& paths, const std::string& platform_arg) {
  const std::string platform = platform_arg.empty() ? base::current_platform() : platform_arg;
  if (!base::is_windows_platform(platform)) return std::nullopt;
  for (const fs::path* folder : {&paths.root, &paths.data, &paths.backups, &paths.logs, &paths.cache}) {
    const std::string text = base::utf8_text(*folder);
    // The folder, a separator, a name and the terminating null.
    if (utf16_length(text) + 1 + NAME_ROOM_IN_FOLDER + 1 > WINDOWS_MAX_PATH) {
      return "Veri klasörünün yolu Windows için çok uzun: " + text + " (" + std::to_string(utf16_length(text)) +
             " karakter; en çok " + std::to_string(WINDOWS_MAX_PATH - NAME_ROOM_IN_FOLDER - 2) +
             " olabilir). Daha kısa bir klasör seçin; hiçbir şey oluşturulmadı.";
    }
  }
  return std::nullopt;
}

AppPaths::Root root_kind(const base::Environ* env) {
  return base::env_get_nonempty(env, ENV_APP_HOME) ? AppPaths::Root::ChosenByUser : AppPaths::Root::Own;
}

fs::path home_dir(const base::Environ* env) {
  if (auto home = base::env_get_nonempty(env, "HOME")) return base::path_from_utf8(*home);
  if (auto profile = base::env_get_nonempty(env, "USERPROFILE")) return base::path_from_utf8(*profile);
  fs::path os_home = os_home_dir();
  if (os_home.empty()) throw std::runtime_error("Kullanıcının ev klasörü bulunamadı.");
  return os_home;
}

fs::path detail::under(const base::Environ* env, const std::string& key, const fs::path& fallback) {
  if (auto value = base::env_get_nonempty(env, key)) return base::path_from_utf8(*value);
  return fallback;
}

AppPaths resolve_app_paths(const base::Environ* env, const std::string& platform_arg) {
  const std::string platform = platform_arg.empty() ? base::current_platform() : platform_arg;
  auto with_root = [](const fs::path& root) {
    return AppPaths{root, root / "data", root / "backups", root / "logs", root / "cache"};
  };
  if (auto home = base::env_get_nonempty(env, ENV_APP_HOME)) return with_root(base::path_from_utf8(*home));

  if (base::is_windows_platform(platform)) {
    // The fallback needs the home folder only when LOCALAPPDATA is unset.
    fs::path local = base::env_get_nonempty(env, "LOCALAPPDATA")
                         ? base::path_from_utf8(*base::env_get_nonempty(env, "LOCALAPPDATA"))
                         : home_dir(env) / "AppData" / "Local";
    return with_root(local / APP_DIR_NAME_WINDOWS);
  }

  auto home_or_lazy = [&](const char* key, auto&& fallback_parts) {
    if (auto value = base::env_get_nonempty(env, key)) return base::path_from_utf8(*value);
    return fallback_parts(home_dir(env));
  };
  const fs::path share = home_or_lazy("XDG_DATA_HOME", [](const fs::path& h) { return h / ".local" / "share"; });
  const fs::path state = home_or_lazy("XDG_STATE_HOME", [](const fs::path& h) { return h / ".local" / "state"; });
  const fs::path cache_home = home_or_lazy("XDG_CACHE_HOME", [](const fs::path& h) { return h / ".cache"; });
  const fs::path root = share / APP_DIR_NAME_XDG;
  return AppPaths{root, root / "data", root / "backups", state / APP_DIR_NAME_XDG / "logs",
                  cache_home / APP_DIR_NAME_XDG};
}

namespace {

constexpr std::array<const char*, 10> SYNC_MARKERS = {
    "onedrive", "dropbox", "google drive", "googledrive", "yandex.disk",
    "yandexdisk", "icloud", "mega", "appdata/roaming", "appdata\\roaming"};

std::string normalised(std::string text) {
  for (char& c : text) {
    if (c == '\\') c = '/';
    else c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

}  // namespace

std::optional<std::string> check_sync_hazard(const fs::path& path) {
  const std::string original = base::utf8_text(path);
  const std::string text = normalised(original);
  for (const char* marker : SYNC_MARKERS) {
    if (text.find(normalised(marker)) != std::string::npos) {
      return "Veri dizini bulut/gezici profil ile eşitlenen bir konumda görünüyor: " + original +
             ". Eşitleme açık veritabanı dosyasını bozabilir; verinizi eşitlenmeyen bir klasöre "
             "almanız ve düzenli yedek almanız önerilir.";
    }
  }
  return std::nullopt;
}

bool runs_packed() {
  std::error_code ec;
  const fs::path exe = executable_path();
  return !exe.empty() && fs::is_regular_file(exe.parent_path() / BUNDLE_MARKER_FILE_NAME, ec);
}

namespace {

struct DevelopmentTree {
  fs::path source_root;
  fs::path plugin_dir;
};

// Set once at the start of a development run, read afterwards.
std::optional<DevelopmentTree>& development_tree() {
  static std::optional<DevelopmentTree> tree;
  return tree;
}

}  // namespace

void use_development_tree(const fs::path& source_root, const fs::path& plugin_dir) {
  std::error_code ec;
  fs::path root = fs::weakly_canonical(source_root, ec);
  development_tree() = DevelopmentTree{ec ? source_root : root, plugin_dir};
}

fs::path resource_root() {
  if (const auto& tree = development_tree()) return tree->source_root;
  if (runs_packed()) return executable_path().parent_path();
  // Without the marker the folder may be anything, even one another account
  // made where the program used to be installed: nothing in it is trusted.
  const fs::path exe = executable_path();
  throw InstallationIncompleteError("Kurulum eksik: program klasöründe (" + base::utf8_text(exe.parent_path()) +
                                    ") kurulum işareti " + BUNDLE_MARKER_FILE_NAME +
                                    " yok. Orlavex'i yeniden kurun.");
}

void require_installation() { static_cast<void>(resource_root()); }

fs::path development_plugin_dir() {
  const auto& tree = development_tree();
  return tree ? tree->plugin_dir : fs::path();
}

fs::path resolve_backend_dir(const base::Environ* env) {
  const auto holds_settings = [](const fs::path& candidate) {
    std::error_code ec;
    return fs::is_regular_file(candidate / BACKEND_SETTINGS_FILE, ec);
  };
  // A folder named in the environment is taken before the resource root is
  // asked for, so a tool given its backend folder runs where no bundle
  // marker stands beside it.
  if (auto dir = base::env_get_nonempty(env, ENV_BACKEND_DIR)) {
    const fs::path named = base::path_from_utf8(*dir);
    if (holds_settings(named)) return named;
  }
  // The folder that holds the launcher's own code is the resource root too
  // (the bundle when packed), so an installed copy never falls back to a
  // source tree it was built from; it needs no entry of its own.
  const fs::path bundled = resource_root() / "backend";
  if (holds_settings(bundled)) return bundled;
  throw BackendNotFoundError(
      "Program dosyaları bulunamadı (config/settings yok). Kurulum bozuk olabilir; programı "
      "yeniden kurun.");
}

}  // namespace data
