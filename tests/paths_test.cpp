#include "data/paths.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/path_text.hpp"
#include "data/paths_internal.hpp"
#include "tests/support/test_support.hpp"

namespace data {
namespace {

namespace fs = std::filesystem;

struct LayoutCase {
  const char* name;
  base::Environ env;
  std::string platform;
  AppPaths expected;
};

AppPaths under(const fs::path& root) {
  return {root, root / "data", root / "backups", root / "logs", root / "cache"};
}

TEST(ResolveAppPathsTest, LayoutsPerPlatformAndOverride) {
  const fs::path win_local = "C:\\Users\\user\\AppData\\Local";
  const LayoutCase cases[] = {
      {"windows LOCALAPPDATA", {{"LOCALAPPDATA", win_local.string()}}, "win32", under(win_local / "Orlavex")},
      {"any win* name", {{"LOCALAPPDATA", "L"}}, "win-arm64", under(fs::path("L") / "Orlavex")},
      {"windows empty LOCALAPPDATA falls back to HOME",
       {{"LOCALAPPDATA", ""}, {"HOME", "D:\\h"}, {"USERPROFILE", "E:\\p"}},
       "win32",
       under(fs::path("D:\\h") / "AppData" / "Local" / "Orlavex")},
      {"windows USERPROFILE when HOME empty", {{"HOME", ""}, {"USERPROFILE", "E:\\p"}}, "win32",
       under(fs::path("E:\\p") / "AppData" / "Local" / "Orlavex")},
      {"linux defaults", {{"HOME", "/home/user"}}, "linux",
       {"/home/user/.local/share/orlavex", "/home/user/.local/share/orlavex/data",
        "/home/user/.local/share/orlavex/backups", "/home/user/.local/state/orlavex/logs",
        "/home/user/.cache/orlavex"}},
      {"linux only state home", {{"HOME", "/h"}, {"XDG_STATE_HOME", "/var/tmp/s"}}, "linux",
       {"/h/.local/share/orlavex", "/h/.local/share/orlavex/data", "/h/.local/share/orlavex/backups",
        "/var/tmp/s/orlavex/logs", "/h/.cache/orlavex"}},
      {"xdg homes, relative kept relative",
       {{"HOME", "/h"}, {"XDG_DATA_HOME", "d"}, {"XDG_STATE_HOME", "s"}, {"XDG_CACHE_HOME", "c"}},
       "darwin",
       {"d/orlavex", "d/orlavex/data", "d/orlavex/backups", "s/orlavex/logs", "c/orlavex"}},
      {"cygwin is not windows", {{"HOME", "/h"}, {"LOCALAPPDATA", "L"}}, "cygwin",
       {"/h/.local/share/orlavex", "/h/.local/share/orlavex/data", "/h/.local/share/orlavex/backups",
        "/h/.local/state/orlavex/logs", "/h/.cache/orlavex"}},
      {"override wins on windows", {{"OX_APP_HOME", "X"}, {"LOCALAPPDATA", "L"}}, "win32", under("X")},
      {"override wins on linux", {{"OX_APP_HOME", "~/x"}, {"XDG_DATA_HOME", "/d"}}, "linux", under("~/x")},
      {"empty override is ignored", {{"OX_APP_HOME", ""}, {"HOME", "/h"}, {"XDG_DATA_HOME", ""}}, "linux",
       {"/h/.local/share/orlavex", "/h/.local/share/orlavex/data", "/h/.local/share/orlavex/backups",
        "/h/.local/state/orlavex/logs", "/h/.cache/orlavex"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_app_paths(&c.env, c.platform), c.expected) << c.name;
  }
}

TEST(ResolveAppPathsTest, DerivedPathsAndNoDiskAccess) {
  testsupport::TempDir tmp;
  const base::Environ env{{"OX_APP_HOME", (tmp / "nothing-here").string()}};
  const AppPaths paths = resolve_app_paths(&env, "linux");
  EXPECT_FALSE(fs::exists(paths.root));
  EXPECT_EQ(paths.db_path(), paths.data / "db.sqlite3");
  EXPECT_EQ(paths.lock_path(), paths.root / "instance.lock");
  EXPECT_EQ(paths.version_stamp_path(), paths.data / "surum.json");
  EXPECT_EQ(paths.webview_storage_path(), paths.cache / "webview");
}

TEST(AppPathsEnsureTest, CreatesAllFoldersAndKeepsWhatExists) {
  testsupport::TempDir tmp;
  const base::Environ env{{"HOME", tmp.path().string()}};
  const AppPaths paths = resolve_app_paths(&env, "linux");
  testsupport::write_file(paths.data / "db.sqlite3", "keep me");
  paths.ensure();
  paths.ensure();
  for (const auto& folder : {paths.root, paths.data, paths.backups, paths.logs, paths.cache}) {
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
  }
  EXPECT_EQ(testsupport::read_file(paths.data / "db.sqlite3"), "keep me");
}

TEST(AppPathsEnsureTest, FileInTheWayIsAFileSystemErrorAndEarlierFoldersStay) {
  testsupport::TempDir tmp;
  testsupport::write_file(tmp / "root" / "backups", "not a folder");
  const base::Environ env{{"OX_APP_HOME", (tmp / "root").string()}};
  const AppPaths paths = resolve_app_paths(&env);
  EXPECT_THROW(paths.ensure(), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(paths.data));
}

TEST(CheckSyncHazardTest, MarkersMatchAnywhereWhateverTheCase) {
  const struct {
    const char* path;
    bool warns;
  } cases[] = {
      {"C:\\Users\\x\\OneDrive\\Belgeler\\Orlavex", true},
      {"C:\\Users\\x\\AppData\\Roaming\\Orlavex", true},
      {"/home/Omega/.local/share/orlavex", true},  // "mega" inside a longer word
      {"/home/u/Dropbox/ox", true},
      {"/home/u/Google Drive/ox", true},
      {"/home/u/GoogleDrive/ox", true},
      {"/home/u/Yandex.Disk/ox", true},
      {"/home/u/YandexDisk/ox", true},
      {"/Users/u/Library/Mobile Documents/iCloud~ox", true},
      {"/home/user/.local/share/orlavex", false},
      {"C:\\Users\\x\\AppData\\Local\\Orlavex", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_sync_hazard(c.path).has_value(), c.warns) << c.path;
  }
}

TEST(CheckSyncHazardTest, WarningQuotesThePathUnchanged) {
  const std::string path = "C:\\Users\\x\\OneDrive\\Orlavex";
  EXPECT_EQ(*check_sync_hazard(path),
            "Veri dizini bulut/gezici profil ile eşitlenen bir konumda görünüyor: C:\\Users\\x\\OneDrive\\Orlavex. "
            "Eşitleme açık veritabanı dosyasını bozabilir; verinizi eşitlenmeyen bir klasöre almanız ve "
            "düzenli yedek almanız önerilir.");
}

TEST(ResourceRootTest, DevelopmentTreeIsTheSourceRoot) {
  // Test executables never sit beside a bundle marker.
  EXPECT_FALSE(runs_packed());
  EXPECT_EQ(resource_root(), fs::weakly_canonical(testsupport::source_root()));
  EXPECT_TRUE(fs::is_directory(resource_root() / "desktop"));
}

TEST(ResolveBackendDirTest, SkipsCandidatesWithoutASettingsFile) {
  testsupport::TempDir tmp;
  const fs::path good = tmp / "good";
  testsupport::write_file(good / "config" / "settings.json", "{}");
  fs::create_directories(tmp / "folder-named-settings" / "config" / "settings.json");
  const base::Environ env_good{{"OX_BACKEND_DIR", good.string()}};
  EXPECT_EQ(resolve_backend_dir(&env_good), good);

  // A candidate without the file (or with a folder of that name) is passed
  // over silently; the search goes on with the install folder.
  for (const fs::path& bad : {tmp / "empty", tmp / "folder-named-settings"}) {
    const base::Environ env{{"OX_BACKEND_DIR", bad.string()}};
    if (fs::is_regular_file(resource_root() / "backend" / "config" / "settings.json")) {
      EXPECT_EQ(resolve_backend_dir(&env), resource_root() / "backend");
    } else {
      EXPECT_THROW(resolve_backend_dir(&env), BackendNotFoundError);
    }
  }
}

TEST(HomeTest, HomeThenUserProfileThenSystem) {
  const base::Environ both{{"HOME", "/a"}, {"USERPROFILE", "/b"}};
  const base::Environ profile_only{{"HOME", ""}, {"USERPROFILE", "/b"}};
  const base::Environ none{};
  EXPECT_EQ(home_dir(&both), "/a");
  EXPECT_EQ(home_dir(&profile_only), "/b");
  EXPECT_EQ(home_dir(&none), os_home_dir());
  EXPECT_EQ(detail::under(&both, "HOME", "/x"), "/a");
  EXPECT_EQ(detail::under(&none, "XDG_DATA_HOME", "/x"), "/x");
}

TEST(PathLengthTest, WindowsFoldersMustLeaveRoomForTheirFilesBeforeAnythingIsMade) {
  // The root's length decides: "backups" is the longest folder name under it.
  auto paths_with_backups_of = [](std::size_t length, const std::string& letter) {
    const std::string prefix = "C:\\";
    const std::string suffix = "\\backups";
    std::string middle;
    while (prefix.size() + middle.size() / letter.size() + suffix.size() < length) middle += letter;
    const fs::path root = base::path_from_utf8(prefix + middle);
    return AppPaths{root, root / "data", root / "backups", root / "logs", root / "cache"};
  };
  struct Case {
    std::size_t backups_length;
    std::string letter;  // one character, counted once whatever its UTF-8 size
    std::string platform;
    std::string named;  // the folder the message names, "" when the paths are accepted
  };
  const std::vector<Case> cases = {
      {194, "a", "win32", ""},
      {195, "a", "win32", "backups"},
      {194, "ö", "win32", ""},
      {195, "ö", "win32", "backups"},
      {259, "a", "win32", "root"},  // the root alone is too long already
      {400, "a", "linux", ""},
  };
  for (const Case& c : cases) {
    const AppPaths paths = paths_with_backups_of(c.backups_length, c.letter);
    ASSERT_EQ(base::utf8_text(paths.backups).size(),
              c.backups_length + (c.backups_length - 11) * (c.letter.size() - 1));
    const auto problem = path_length_problem(paths, c.platform);
    ASSERT_EQ(problem.has_value(), !c.named.empty()) << c.backups_length << " " << c.letter << " " << c.platform;
    if (problem) {
      const fs::path& folder = c.named == "root" ? paths.root : paths.backups;
      const std::size_t length = c.named == "root" ? c.backups_length - 8 : c.backups_length;
      EXPECT_EQ(*problem, "Veri klasörünün yolu Windows için çok uzun: " + base::utf8_text(folder) + " (" +
                              std::to_string(length) +
                              " karakter; en çok 194 olabilir). Daha kısa bir klasör seçin; hiçbir şey oluşturulmadı.");
    }
  }
}

}  // namespace
}  // namespace data
