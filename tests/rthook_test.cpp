/*
 * Checks how a start-up hook turns folders found on disk into environment variables for the code
 * that runs after it. The announce steps look at what exists and leave a variable alone if it is
 * already set; the fontconfig step also fills in a template and writes the result to the cache.
 * These steps report problems by appending to one warning variable, which the tests read back. The
 * environment is shared by the whole process, so values are set through scoped guards, and the
 * table-driven tests reset folders and variables between cases.
 */
#include "rthook/rthook_ox.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/environ.hpp"
#include "desktop/child_process.hpp"
#include "rthook/rthook_ox_internal.hpp"
#include "tests/support/test_support.hpp"

namespace rthook_ox {
namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::write_file;

std::optional<std::string> env(const char* name) { return base::env_get(nullptr, name); }

// Every variable the hook reads or writes starts out absent and is restored
// afterwards.
class HookTest : public ::testing::Test {
 protected:
  // Members are destroyed after the locals of a test body, so a ScopedEnv inside a test unwinds to
  // the absent state set here before these guards put the outer value back.
  ScopedEnv warning_{ENV_WARNING, std::nullopt};
  ScopedEnv frontend_{ENV_FRONTEND_DIR, std::nullopt};
  ScopedEnv renderer_{ENV_RENDERER_DLL, std::nullopt};
  ScopedEnv fc_file_{"FONTCONFIG_FILE", std::nullopt};
  ScopedEnv fc_path_{"FONTCONFIG_PATH", std::nullopt};
  TempDir dir_;
};

// Each warning goes behind what the variable already holds, with " | " between: "önceki" becomes
// "önceki | a" and then "önceki | a | b". An empty inherited value counts as none, so no separator
// leads the text.
TEST_F(HookTest, WarningsJoinInOrderBehindAnInheritedValue) {
  struct Case {
    std::optional<std::string> inherited;
    std::vector<std::string> raised;
    std::string expected;
  } cases[] = {
      {std::nullopt, {"a"}, "a"},
      {"", {"a"}, "a"},
      {std::nullopt, {"a", "b"}, "a | b"},
      {"önceki", {"a", "b"}, "önceki | a | b"},
  };
  for (const auto& c : cases) {
    ScopedEnv inherited(ENV_WARNING, c.inherited);
    for (const auto& message : c.raised) detail::warn(message);
    EXPECT_EQ(env(ENV_WARNING), c.expected);
  }
}

// The two outcomes depend on different things: a preset decides whether the variable is written,
// the folder alone decides whether a warning is raised. An empty preset still counts as set and
// stays empty.
TEST_F(HookTest, FrontendDirIsAnnouncedOnlyWhenPresentAndNotPreset) {
  const fs::path dist = dir_ / "frontend" / "dist";
  const std::string missing_warning = "Arayüz dosyaları bulunamadı: " + dist.string();
  struct Case {
    bool dist_exists;
    std::optional<std::string> preset;
    std::optional<std::string> expected_var;
    std::optional<std::string> expected_warning;
  } cases[] = {
      {true, std::nullopt, dist.string(), std::nullopt},
      {true, "", "", std::nullopt},  // present even when empty
      {true, "/baska", "/baska", std::nullopt},
      {false, std::nullopt, std::nullopt, missing_warning},
      {false, "/baska", "/baska", missing_warning},  // warns even when set
  };
  for (const auto& c : cases) {
    // The parent goes too, so a case with dist_exists false cannot find the folder of an earlier
    // case; remove_all accepts a path that is not there.
    fs::remove_all(dir_ / "frontend");
    if (c.dist_exists) fs::create_directories(dist);
    ScopedEnv preset(ENV_FRONTEND_DIR, c.preset);
    ScopedEnv warning(ENV_WARNING, std::nullopt);
    announce_frontend_dir(dir_.path());
    EXPECT_EQ(env(ENV_FRONTEND_DIR), c.expected_var) << c.dist_exists << " " << c.preset.value_or("<yok>");
    EXPECT_EQ(env(ENV_WARNING), c.expected_warning);
  }
}

// Existing folders are joined with the given separator, root first. With no folder the variable
// stays absent instead of becoming empty, and a preset is kept as it is, with nothing added to it.
TEST_F(HookTest, RendererDirsListRootAndDllFolderThatExist) {
  const fs::path root = dir_ / "kur";
  struct Case {
    bool root_exists;
    bool dll_exists;
    std::optional<std::string> preset;
    std::string separator;
    std::optional<std::string> expected;
  } cases[] = {
      {true, false, std::nullopt, ";", root.string()},
      {true, true, std::nullopt, ";", root.string() + ";" + (root / "dll").string()},
      {true, true, std::nullopt, ":", root.string() + ":" + (root / "dll").string()},
      {true, true, "önceki", ";", "önceki"},
      {false, false, std::nullopt, ";", std::nullopt},
  };
  for (const auto& c : cases) {
    fs::remove_all(root);
    if (c.root_exists) fs::create_directories(root);
    if (c.dll_exists) fs::create_directories(root / "dll");
    ScopedEnv preset(ENV_RENDERER_DLL, c.preset);
    announce_renderer_dll_dirs(root, c.separator);
    EXPECT_EQ(env(ENV_RENDERER_DLL), c.expected);
  }
  EXPECT_EQ(env(ENV_WARNING), std::nullopt);  // a missing folder is no warning
}

// The Windows layout, computed on any system: paths get forward slashes and
// XML entities, and line breaks of any kind become CR LF.
TEST_F(HookTest, WindowsFontsConfTextHasForwardSlashesEntitiesAndCrLf) {
  // Mixes CR LF, a lone CR and a lone LF. Each must come out as one CR LF; treating the two halves
  // of a pair separately would double the first break.
  const std::string tmpl = "<dir>@FONT_DIR@</dir>\r\n<cachedir>@CACHE_DIR@</cachedir>\r<x>@FONT_DIR@</x>\n";
  // Escaping covers &, < and > but leaves quotes alone. A folder really named "&amp;" is text and
  // not an entity, so its ampersand is escaped again to "&amp;amp;".
  struct Case {
    fs::path root;
    fs::path cache_root;
    std::string font_dir;
    std::string cache_dir;
  } cases[] = {
      {"C:\\Apps\\Orlavex", "C:\\Users\\user\\AppData\\Local\\Orlavex\\cache", "C:/Apps/Orlavex/fonts",
       "C:/Users/user/AppData/Local/Orlavex/cache/fontconfig"},
      {"D:\\Okul & <Kurum> \"A\" 'B'", "C:\\Temp", "D:/Okul &amp; &lt;Kurum&gt; \"A\" 'B'/fonts",
       "C:/Temp/fontconfig"},
      {"C:\\Program Files\\Orlavex &amp;", "C:\\c", "C:/Program Files/Orlavex &amp;amp;/fonts", "C:/c/fontconfig"},
  };
  for (const auto& c : cases) {
    // The second argument names the separator to turn into "/". Outside Windows, path joins with
    // "/" and treats a backslash as an ordinary character, so the mixed "C:\Apps\Orlavex/fonts"
    // must still give "C:/Apps/Orlavex/fonts".
    const std::string font_dir = detail::conf_path(c.root / "fonts", '\\');
    const std::string cache_dir = detail::conf_path(c.cache_root / "fontconfig", '\\');
    EXPECT_EQ(font_dir, c.font_dir);
    EXPECT_EQ(cache_dir, c.cache_dir);
    // fill_template inserts the values as they are, so they must have passed through conf_path
    // first; escaping them again here would corrupt the entities.
    EXPECT_EQ(detail::fill_template(tmpl, font_dir, cache_dir, "\r\n"),
              "<dir>" + c.font_dir + "</dir>\r\n<cachedir>" + c.cache_dir + "</cachedir>\r\n<x>" + c.font_dir +
                  "</x>\r\n");
  }
}

TEST_F(HookTest, FontsConfIsWrittenToTheCacheAndFontconfigPointedAtIt) {
  const fs::path root = dir_ / "Okul & <Kurum>";
  const fs::path cache = dir_ / "önbellek";
  write_file(root / detail::FONTS_CONF_TEMPLATE, "<dir>@FONT_DIR@</dir>\n<cachedir>@CACHE_DIR@</cachedir>\n");

  const auto written = setup_fontconfig(root, cache, "\r\n");

  ASSERT_EQ(written, cache / "fonts.conf");
  EXPECT_EQ(read_file(*written), "<dir>" + dir_.path().string() + "/Okul &amp; &lt;Kurum&gt;/fonts</dir>\r\n<cachedir>" +
                                     cache.string() + "/fontconfig</cachedir>\r\n");
  EXPECT_TRUE(fs::is_directory(cache / "fontconfig"));
  EXPECT_EQ(env("FONTCONFIG_FILE"), (cache / "fonts.conf").string());  // plain "&" in the environment
  EXPECT_EQ(env("FONTCONFIG_PATH"), cache.string());
  EXPECT_EQ(env(ENV_WARNING), std::nullopt);
  EXPECT_EQ(read_file(root / detail::FONTS_CONF_TEMPLATE).find("&amp;"), std::string::npos);  // template untouched

  // A moved install folder is picked up at the next start.
  const fs::path moved = dir_ / "tasindi";
  fs::rename(root, moved);
  // Both variables still hold the values of the first call, and this does not stop the file from
  // being written again with the new root.
  ASSERT_TRUE(setup_fontconfig(moved, cache, "\n"));
  EXPECT_EQ(read_file(cache / "fonts.conf"),
            "<dir>" + moved.string() + "/fonts</dir>\n<cachedir>" + cache.string() + "/fontconfig</cachedir>\n");
}

// The table covers a template that is absent, a cache folder that cannot be made and a template
// with bad bytes. In each case the call returns nullopt and writes neither variable.
TEST_F(HookTest, FontconfigProblemsAreWarningsAndLeaveTheVariablesAlone) {
  const fs::path root = dir_ / "kur";
  fs::create_directories(root);
  write_file(dir_ / "dosya", "");  // a file where the cache folder should be
  struct Case {
    std::optional<std::string> template_bytes;
    fs::path cache_root;
    std::string warning_prefix;
  } cases[] = {
      {std::nullopt, dir_ / "cache", "Font yapılandırma şablonu bulunamadı: " + (root / "fonts.conf.tmpl").string()},
      {"<dir>@FONT_DIR@</dir>", dir_ / "dosya", "Font yapılandırması yazılamadı: "},
      {"<dir>\xC4</dir>", dir_ / "cache", "Font yapılandırması yazılamadı: şablon UTF-8 metni değil"},
  };
  for (const auto& c : cases) {
    fs::remove(root / detail::FONTS_CONF_TEMPLATE);
    if (c.template_bytes) write_file(root / detail::FONTS_CONF_TEMPLATE, *c.template_bytes);
    // One variable is preset and the other absent, so both an overwrite and a new value would be
    // noticed.
    ScopedEnv file("FONTCONFIG_FILE", "eski");
    ScopedEnv path("FONTCONFIG_PATH", std::nullopt);
    ScopedEnv warning(ENV_WARNING, std::nullopt);

    EXPECT_EQ(setup_fontconfig(root, c.cache_root), std::nullopt);

    EXPECT_EQ(env("FONTCONFIG_FILE"), "eski");
    EXPECT_EQ(env("FONTCONFIG_PATH"), std::nullopt);
    // rfind with start position 0 tests for a prefix, which leaves the rest of the message open. A
    // missing warning becomes "" and fails the check, since no expected prefix is empty.
    EXPECT_EQ(env(ENV_WARNING).value_or("").rfind(c.warning_prefix, 0), 0u) << env(ENV_WARNING).value_or("");
  }
}

// An empty result from utf8_problem means valid. Three of the refused sequences have the right
// shape but a forbidden value: C0 80 would give 0 in two bytes, ED A0 80 gives U+D800, and F4 90
// 80 80 gives U+110000, one past the last code point.
TEST(Utf8CheckTest, AcceptsUtf8AndNamesTheFirstBadByte) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"düz ASCII <dir/>", true},
      {"ĞÜŞİÖÇ ığüşiöç \xF0\x9F\x98\x80", true},
      {"\xC0\x80", false},          // overlong NUL
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"ab\xE2\x82", false},        // cut short
      {"\x80", false},              // continuation without a lead
  };
  for (const auto& c : cases) EXPECT_EQ(!utf8_problem(c.bytes).has_value(), c.valid) << c.bytes;
}

TEST(FillTemplateTest, ReplacesEveryPlaceholderAndRefusesBadUtf8) {
  EXPECT_EQ(detail::fill_template("@FONT_DIR@@FONT_DIR@ @CACHE_DIR@\r\n\r\n", "F", "C", "\n"), "FF C\n\n");
  EXPECT_THROW(detail::fill_template("\xFF", "F", "C", "\n"), std::invalid_argument);
}

TEST_F(HookTest, SetupOutsideWindowsTouchesOnlyTheFrontendAndWarnings) {
  // Points the cache into the test folder, so a cache written by mistake would show up in the last
  // check.
  ScopedEnv cache_home("XDG_CACHE_HOME", (dir_ / "cache").string());
  ScopedEnv app_home("OX_APP_HOME", std::nullopt);
  ScopedEnv fc_file("FONTCONFIG_FILE", "benim.conf");

  setup();

  const fs::path dist = detail::bundle_root() / "frontend" / "dist";
  // A development tree may or may not contain a built frontend, so the expected result follows
  // what is on disk.
  if (fs::is_directory(dist)) {
    EXPECT_EQ(env(ENV_FRONTEND_DIR), dist.string());
  } else {
    EXPECT_EQ(env(ENV_WARNING), "Arayüz dosyaları bulunamadı: " + dist.string());
  }
  EXPECT_EQ(env("FONTCONFIG_FILE"), "benim.conf");
  EXPECT_EQ(env("FONTCONFIG_PATH"), std::nullopt);
  EXPECT_EQ(env(ENV_RENDERER_DLL), std::nullopt);
  EXPECT_FALSE(fs::exists(dir_ / "cache"));
}

TEST_F(HookTest, BundleRootIsTheAbsoluteDevelopmentTreeWhenNotPacked) {
  const fs::path root = detail::bundle_root();
  EXPECT_TRUE(root.is_absolute());
  EXPECT_EQ(root, fs::canonical(testsupport::source_root()));
}

TEST_F(HookTest, CacheRootFollowsTheLauncherLayout) {
  {
    ScopedEnv app_home("OX_APP_HOME", (dir_ / "ev").string());
    EXPECT_EQ(detail::cache_root(), dir_ / "ev" / "cache");
  }
  // With OX_APP_HOME absent the base is XDG_CACHE_HOME, and "orlavex" is added to it instead of
  // "cache".
  ScopedEnv app_home("OX_APP_HOME", std::nullopt);
  ScopedEnv cache_home("XDG_CACHE_HOME", (dir_ / "xdg").string());
  EXPECT_EQ(detail::cache_root(), dir_ / "xdg" / "orlavex");
}

// The shipped template, filled by the hook, really keeps fontconfig to the
// shipped folder: the system's fonts stay out.
TEST_F(HookTest, ShippedTemplateLimitsFontconfigToTheShippedFonts) {
  const auto fc_list = desktop::find_program("fc-list");
  const fs::path dejavu = testsupport::source_root() / "fonts" / "DejaVuSans.ttf";
  if (!fc_list || !fs::exists(dejavu)) GTEST_SKIP() << "fc-list or the shipped fonts are missing";
  const fs::path root = dir_ / "kur & <paket>";
  fs::create_directories(root / "fonts");
  fs::copy_file(testsupport::source_root() / "fonts.conf.tmpl", root / detail::FONTS_CONF_TEMPLATE);
  // One font is installed, so one line of output is expected and any system font would add
  // another.
  fs::copy_file(dejavu, root / "fonts" / "DejaVuSans.ttf");

  const auto conf = setup_fontconfig(root, dir_ / "cache");
  ASSERT_TRUE(conf);

  testsupport::ProcessOptions options;
  options.env["FONTCONFIG_FILE"] = conf->string();
  options.env["FONTCONFIG_PATH"] = (dir_ / "cache").string();
  const auto listed = testsupport::run_process(*fc_list, {"--format", "%{file}\n"}, options);
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.out, (root / "fonts" / "DejaVuSans.ttf").string() + "\n");
  EXPECT_FALSE(fs::is_empty(dir_ / "cache" / "fontconfig"));  // fontconfig used the named cache
}

}  // namespace
}  // namespace rthook_ox
