#include "desktop/window_runtime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "data/errors.hpp"
#include "base/path_text.hpp"
#include "tests/support/test_support.hpp"

namespace desktop {
namespace {

using ::testing::ElementsAre;

const std::string CLIENTS_WOW = std::string("SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\") + WEBVIEW2_CLIENT_ID;
const std::string CLIENTS = std::string("SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\") + WEBVIEW2_CLIENT_ID;

// Answers "pv" per (hive, key) from a table and records every read.
struct FakeRegistry {
  std::map<std::pair<std::string, std::string>, std::string> values;
  std::vector<std::string> reads;
  RegistryReader reader() {
    return [this](const std::string& hive, const std::string& subkey, const std::string& name) -> std::optional<std::string> {
      reads.push_back(hive + "|" + subkey + "|" + name);
      auto it = values.find({hive, subkey});
      if (it == values.end()) return std::nullopt;
      return it->second;
    };
  }
};

TEST(GuiBackendTest, NamesTheEngineForEachPlatform) {
  const std::pair<const char*, const char*> cases[] = {
      {"win32", "edgechromium"}, {"win64", "edgechromium"}, {"darwin", "cocoa"},
      {"linux", "qt"},           {"freebsd", "qt"},         {"", "qt"},
  };
  for (const auto& [platform, backend] : cases) EXPECT_EQ(gui_backend_for(platform), backend) << platform;
}

TEST(WebView2Test, ReadsTheThreeKeysInOrderAndSkipsEmptyVersions) {
  struct Case {
    std::optional<std::string> wow, machine, user;
    bool installed;
  } cases[] = {
      {"0.0.0.0", std::nullopt, "  120.0.2210.91 ", true},
      {"", "0.0.0.0", std::nullopt, false},
      {std::nullopt, std::nullopt, std::nullopt, false},
      {" 0.0.0.0\t", "   ", std::nullopt, false},
      {"121.0.1.2", std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    FakeRegistry registry;
    if (c.wow) registry.values[{"HKLM", CLIENTS_WOW}] = *c.wow;
    if (c.machine) registry.values[{"HKLM", CLIENTS}] = *c.machine;
    if (c.user) registry.values[{"HKCU", CLIENTS}] = *c.user;
    EXPECT_EQ(webview2_installed(registry.reader()), c.installed);
    if (!c.installed) {
      EXPECT_THAT(registry.reads, ElementsAre("HKLM|" + CLIENTS_WOW + "|pv", "HKLM|" + CLIENTS + "|pv",
                                              "HKCU|" + CLIENTS + "|pv"));
    }
  }
}

TEST(RequireWindowRuntimeTest, OnlyWindowsReadsTheRegistry) {
  for (const char* platform : {"linux", "darwin"}) {
    FakeRegistry registry;
    EXPECT_NO_THROW(require_window_runtime(platform, registry.reader()));
    EXPECT_TRUE(registry.reads.empty()) << platform;
  }
  FakeRegistry installed;
  installed.values[{"HKCU", CLIENTS}] = "120.0.2210.91";
  EXPECT_NO_THROW(require_window_runtime("win32", installed.reader()));
}

// The hint names the setup program only when the install folder holds it
// as a file; otherwise it sends the user to Microsoft's download page.
TEST(RequireWindowRuntimeTest, MissingRuntimeStopsWithAHintForWhatTheInstallFolderHolds) {
  const std::string bundled_hint =
      "Programın kurulum klasöründeki 'MicrosoftEdgeWebView2Setup.exe' dosyasını çalıştırıp "
      "WebView2'yi kurun, sonra programı yeniden açın. Kurulum yetkiniz yoksa okul bilişim "
      "sorumlusundan 'WebView2 Runtime' kurulumunu isteyin.";
  const std::string download_hint =
      "Microsoft Edge WebView2 Çalışma Zamanı'nı Microsoft'un indirme sayfasından "
      "(https://developer.microsoft.com/microsoft-edge/webview2/) indirip kurun, sonra programı "
      "yeniden açın. Kurulum yetkiniz yoksa okul bilişim sorumlusundan 'WebView2 Runtime' kurulumunu "
      "isteyin.";
  struct Case {
    const char* name;
    void (*prepare)(const std::filesystem::path& folder);
    const std::string& hint;
  } cases[] = {
      {"the setup program beside the launcher",
       [](const std::filesystem::path& folder) {
         testsupport::write_file(folder / "MicrosoftEdgeWebView2Setup.exe", "MZ");
       },
       bundled_hint},
      {"an install folder without it", [](const std::filesystem::path&) {}, download_hint},
      {"a folder of that name, no file",
       [](const std::filesystem::path& folder) {
         std::filesystem::create_directory(folder / "MicrosoftEdgeWebView2Setup.exe");
       },
       download_hint},
  };
  FakeRegistry empty;
  for (const Case& c : cases) {
    testsupport::TempDir scratch;
    const std::filesystem::path install = scratch.path() / base::path_from_utf8("Kurulum Öğretmen");
    std::filesystem::create_directory(install);
    c.prepare(install);
    // The default reader answers nothing outside Windows, so "win32" here
    // behaves like a Windows without the runtime.
    for (const RegistryReader& reader : {empty.reader(), RegistryReader{}}) {
      try {
        require_window_runtime("win32", reader, install);
        ADD_FAILURE() << c.name << ": no error";
      } catch (const data::WebViewUnavailableError& error) {
        EXPECT_EQ(error.message(), "Pencere açılamadı: Microsoft Edge WebView2 Çalışma Zamanı bulunamadı.");
        EXPECT_EQ(error.hint(), c.hint) << c.name;
        EXPECT_EQ(error.exit_code(), data::EXIT_WEBVIEW_UNAVAILABLE);
      }
    }
  }
}

}  // namespace
}  // namespace desktop
