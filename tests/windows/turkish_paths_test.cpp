// Text and paths across the UTF-8 seam on Windows, where a narrow path
// follows the code page: account and folder names with Turkish letters must
// lead to the same folders, compared here as the system's own wide strings.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>

#include "base/environ.hpp"
#include "base/logging.hpp"
#include "data/paths.hpp"
#include "desktop/command_line.hpp"
#include "tests/windows/support.hpp"

namespace wintest {
namespace {

namespace fs = std::filesystem;

// Sets a variable of the real process environment for one test.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value)
      : name_(name), previous_(base::env_get(nullptr, name)) {
    if (value) base::env_set(name_, *value);
    else base::env_unset(name_);
  }
  ~ScopedVariable() {
    if (previous_) base::env_set(name_, *previous_);
    else base::env_unset(name_);
  }

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

std::set<std::wstring> names_in(const fs::path& folder) {
  std::set<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().wstring());
  return names;
}

TEST(TurkishPathsTest, DefaultLayoutFollowsLocalAppDataOfATurkishAccount) {
  const ScopedVariable home("OX_APP_HOME", std::nullopt);
  const ScopedVariable local("LOCALAPPDATA", "C:\\Users\\Öğretmen\\AppData\\Local");
  const data::AppPaths paths = data::resolve_app_paths();
  const std::wstring root = L"C:\\Users\\\u00d6\u011fretmen\\AppData\\Local\\Orlavex";
  EXPECT_EQ(paths.root.wstring(), root);
  EXPECT_EQ(paths.data.wstring(), root + L"\\data");
  EXPECT_EQ(paths.backups.wstring(), root + L"\\backups");
  EXPECT_EQ(paths.logs.wstring(), root + L"\\logs");
  EXPECT_EQ(paths.cache.wstring(), root + L"\\cache");
  EXPECT_EQ(paths.db_path().wstring(), root + L"\\data\\db.sqlite3");
}

TEST(TurkishPathsTest, DataDirArgumentWithTurkishLettersMakesThatVeryFolder) {
  TempDir dir;
  const fs::path chosen = dir.path() / L"\u00d6\u011fretmen Verisi \u015e\u0130\u00c7";
  const ScopedVariable home("OX_APP_HOME", std::nullopt);
  const std::u8string chosen_text = chosen.u8string();
  const desktop::LaunchOptions options =
      desktop::parse_launch_options({"--data-dir", std::string(chosen_text.begin(), chosen_text.end())});
  const data::AppPaths paths = desktop::resolve_paths(options);
  paths.ensure();
  EXPECT_EQ(paths.root.wstring(), chosen.wstring());
  EXPECT_EQ(names_in(dir.path()), std::set<std::wstring>{chosen.filename().wstring()});
  EXPECT_EQ(names_in(chosen), (std::set<std::wstring>{L"backups", L"cache", L"data", L"logs"}));
}

TEST(TurkishPathsTest, LogRotationInAFolderNamedOgretmenKeepsEveryOlderFile) {
  TempDir dir;
  const fs::path folder = dir.path() / L"\u00d6\u011fretmen";
  fs::create_directories(folder);
  {
    base::RotatingFileSink sink(folder / L"uygulama.log", 200, 3);
    for (int i = 0; i < 12; ++i) {
      base::LogRecord record;
      record.logger = "orlavex";
      record.message = "kayıt " + std::to_string(i) + " " + std::string(60, 'x');
      record.time = std::chrono::system_clock::now();
      sink.handle(record);
    }
  }
  EXPECT_EQ(names_in(folder),
            (std::set<std::wstring>{L"uygulama.log", L"uygulama.log.1", L"uygulama.log.2", L"uygulama.log.3"}));
  // Each line is over half the limit, so each file holds one: the newest in
  // the current file, the three before it in the numbered ones.
  EXPECT_NE(read_bytes(folder / L"uygulama.log").find("kayıt 11 "), std::string::npos);
  EXPECT_NE(read_bytes(folder / L"uygulama.log.1").find("kayıt 10 "), std::string::npos);
  EXPECT_NE(read_bytes(folder / L"uygulama.log.3").find("kayıt 8 "), std::string::npos);
}

}  // namespace
}  // namespace wintest
