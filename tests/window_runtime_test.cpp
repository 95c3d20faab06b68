#include "desktop/window_runtime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "data/errors.hpp"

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

TEST(RequireWindowRuntimeTest, MissingRuntimeStopsWithTheInstallHint) {
  FakeRegistry empty;
  // The default reader answers nothing outside Windows, so "win32" here
  // behaves like a Windows without the runtime.
  for (const RegistryReader& reader : {empty.reader(), RegistryReader{}}) {
    try {
      require_window_runtime("win32", reader);
      FAIL() << "no error";
    } catch (const data::WebViewUnavailableError& error) {
      EXPECT_EQ(error.message(), "Pencere açılamadı: Microsoft Edge WebView2 Çalışma Zamanı bulunamadı.");
      EXPECT_EQ(error.hint(),
                "Programın kurulum klasöründeki 'MicrosoftEdgeWebView2Setup.exe' dosyasını çalıştırıp "
                "WebView2'yi kurun, sonra programı yeniden açın. Kurulum yetkiniz yoksa okul bilişim "
                "sorumlusundan 'WebView2 Runtime' kurulumunu isteyin.");
      EXPECT_EQ(error.exit_code(), data::EXIT_WEBVIEW_UNAVAILABLE);
    }
  }
}

}  // namespace
}  // namespace desktop
