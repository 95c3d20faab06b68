// The bundle environment hook and the plugin loader on Windows itself:
// native backslash paths, CR LF in fonts.conf, ";" between library folders,
// and the library folder variable opening the way to a plugin's dependency.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/environ.hpp"
#include "desktop/plugin_library.hpp"
#include "rthook/rthook_ox.hpp"
#include "tests/windows/support.hpp"

namespace rthook_ox {
namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

TEST(WindowsHookTest, FontsConfHasForwardSlashesEntitiesAndCrLf) {
  wintest::TempDir tmp;
  const fs::path root = tmp.path() / fs::path(u8"Okul & Kurum Ş");
  const fs::path cache = tmp.path() / "cache";
  fs::create_directories(root);
  write_text(root / "fonts.conf.tmpl", "<dir>@FONT_DIR@</dir>\n<cachedir>@CACHE_DIR@</cachedir>\n");
  base::env_unset("FONTCONFIG_FILE");
  base::env_unset("FONTCONFIG_PATH");

  const auto conf = setup_fontconfig(root, cache);

  ASSERT_TRUE(conf.has_value());
  std::string forward = utf8(tmp.path());
  for (char& c : forward) {
    if (c == '\\') c = '/';
  }
  EXPECT_EQ(wintest::read_bytes(*conf), "<dir>" + forward + "/Okul &amp; Kurum Ş/fonts</dir>\r\n<cachedir>" + forward +
                                            "/cache/fontconfig</cachedir>\r\n");
  EXPECT_EQ(base::env_get(nullptr, "FONTCONFIG_FILE"), utf8(cache) + "\\fonts.conf");
  EXPECT_EQ(base::env_get(nullptr, "FONTCONFIG_PATH"), utf8(cache));
  base::env_unset("FONTCONFIG_FILE");
  base::env_unset("FONTCONFIG_PATH");
}

TEST(WindowsHookTest, RendererFoldersAreJoinedWithSemicolons) {
  wintest::TempDir tmp;
  fs::create_directories(tmp.path() / "dll");
  base::env_unset(ENV_RENDERER_DLL);
  announce_renderer_dll_dirs(tmp.path());
  EXPECT_EQ(base::env_get(nullptr, ENV_RENDERER_DLL), utf8(tmp.path()) + ";" + utf8(tmp.path()) + "\\dll");
  base::env_unset(ENV_RENDERER_DLL);
}

TEST(WindowsPluginLoaderTest, LibraryFolderVariableLetsThePluginFindItsDependency) {
  const char* variable = "OX_WINTEST_PROBE_DIRS";
  base::env_unset(variable);
  EXPECT_THROW(desktop::load_plugin("orlavex-probe-plugin", variable), desktop::PluginLoadError);
  EXPECT_THROW(desktop::load_plugin("orlavex-olmayan", variable), desktop::PluginLoadError);

  base::env_set(variable, "C:\\olmayan;;" + utf8(wintest::executable_dir() / "probe-deps"));
  const desktop::PluginHandle plugin = desktop::load_plugin("orlavex-probe-plugin", variable);
  auto value = reinterpret_cast<int (*)()>(desktop::plugin_symbol(plugin, "orlavex_probe_value"));
  EXPECT_EQ(value(), 43);
  EXPECT_THROW(desktop::plugin_symbol(plugin, "olmayan_islev"), desktop::PluginLoadError);
  base::env_unset(variable);
}

}  // namespace
}  // namespace rthook_ox
