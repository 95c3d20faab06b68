#include "desktop/titlebar.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <system_error>
#include <vector>

#include "desktop/logging_setup.hpp"
#include "desktop/titlebar_internal.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/test_support.hpp"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

class FakeNative : public NativeWindow {
 public:
  std::optional<WindowHandle> handle_value = WindowHandle(std::intptr_t{0x1234});
  std::vector<fs::path> icons;
  bool refuse_icon = false;

  std::optional<WindowHandle> handle() const override { return handle_value; }
  void set_icon(const WindowIcon& icon) override {
    if (refuse_icon) throw std::system_error(std::make_error_code(std::errc::permission_denied), "WM_SETICON");
    icons.push_back(icon.source);
  }
};

class FakeWindow : public ToolkitWindow {
 public:
  FakeNative native;
  bool has_native = true;
  NativeWindow* native_window() override { return has_native ? &native : nullptr; }
};

// A warning as the capture records it.
std::string warning(const char* message) { return std::string("WARNING ") + message; }

struct SetterCall {
  std::int64_t hwnd;
  std::uint32_t attribute;
  bool dark;
};

// A DWM setter that answers the given HRESULT per attribute and records calls.
struct FakeSetter {
  long for_20 = 0;
  long for_19 = 0;
  std::vector<SetterCall> calls;
  DwmSetter fn() {
    return [this](std::int64_t hwnd, std::uint32_t attribute, bool dark) {
      calls.push_back({hwnd, attribute, dark});
      return attribute == 20 ? for_20 : for_19;
    };
  }
};

constexpr long E_ACCESSDENIED_HR = static_cast<long>(0x80070005L);

TEST(TitleBarApiTest, UnboundBridgeAnswersFalseAndTouchesNothing) {
  FakeSetter setter;
  int loads = 0;
  TitleBarApi api("win32", {setter.fn(), [&](const fs::path& p) { ++loads; return WindowIcon{nullptr, p, nullptr}; }, {}});
  EXPECT_FALSE(api.set_titlebar_theme(true));
  EXPECT_TRUE(setter.calls.empty());
  EXPECT_EQ(loads, 0);
  EXPECT_FALSE(api.icon_applied());
}

TEST(TitleBarApiTest, OutsideWindowsAnswersFalseAndKeepsIconFlag) {
  FakeSetter setter;
  FakeWindow window;
  TitleBarApi api("linux", {setter.fn(), {}, {}});
  api.bind_window(&window);
  EXPECT_EQ(api.window(), &window);
  EXPECT_FALSE(api.set_titlebar_theme(true));
  EXPECT_FALSE(api.icon_applied());
  EXPECT_TRUE(setter.calls.empty());
  EXPECT_TRUE(window.native.icons.empty());
}

TEST(TitleBarApiTest, IconIsRetriedUntilAssignedThenLeftAlone) {
  TempDir dir;
  const fs::path icon = dir / "orlavex.ico";
  FakeSetter setter;
  int loads = 0;
  FakeWindow window;
  TitleBarApi api("win32", {setter.fn(),
                            [&](const fs::path& p) {
                              ++loads;
                              return WindowIcon{nullptr, p, nullptr};
                            },
                            icon});
  api.bind_window(&window);

  // No icon file yet: the theme still applies and the icon waits.
  EXPECT_TRUE(api.set_titlebar_theme(true));
  EXPECT_FALSE(api.icon_applied());
  EXPECT_EQ(loads, 0);

  testsupport::write_file(icon, "icon");
  EXPECT_TRUE(api.set_titlebar_theme(false));
  EXPECT_TRUE(api.icon_applied());
  EXPECT_EQ(window.native.icons, std::vector<fs::path>{icon});

  EXPECT_TRUE(api.set_titlebar_theme(true));
  EXPECT_EQ(loads, 1);
  ASSERT_EQ(setter.calls.size(), 3u);
  EXPECT_EQ(setter.calls[0].hwnd, 0x1234);
  EXPECT_TRUE(setter.calls[0].dark);
  EXPECT_FALSE(setter.calls[1].dark);
}

TEST(TitleBarApiTest, SystemErrorBecomesOneWarningAndFalse) {
  testsupport::LogCapture capture("orlavex.window");
  FakeWindow window;
  TitleBarApi api("win32", {[](std::int64_t, std::uint32_t, bool) -> long {
                              throw std::system_error(std::make_error_code(std::errc::function_not_supported),
                                                      "DwmSetWindowAttribute");
                            },
                            {},
                            fs::path("/nonexistent/orlavex.ico")});
  api.bind_window(&window);
  EXPECT_FALSE(api.set_titlebar_theme(true));
  EXPECT_THAT(capture.lines(), ::testing::ElementsAre(warning("Windows başlık çubuğu teması uygulanamadı.")));
}

TEST(TitleBarApiTest, DefaultSetterOutsideWindowsIsCaughtByTheBridge) {
  testsupport::LogCapture capture("orlavex.window");
  FakeWindow window;
  TitleBarApi api("win32", {{}, {}, fs::path("/nonexistent/orlavex.ico")});
  api.bind_window(&window);
  EXPECT_FALSE(api.set_titlebar_theme(false));
  EXPECT_THAT(capture.lines(), ::testing::ElementsAre(warning("Windows başlık çubuğu teması uygulanamadı.")));
}

TEST(TitlebarThemeTest, TriesAttribute20Then19) {
  struct Case {
    long for_20;
    long for_19;
    bool expected;
    std::vector<std::uint32_t> attributes;
  } cases[] = {
      {0, E_ACCESSDENIED_HR, true, {20}},
      {E_ACCESSDENIED_HR, 0, true, {20, 19}},
      {E_ACCESSDENIED_HR, E_ACCESSDENIED_HR, false, {20, 19}},
  };
  for (const auto& c : cases) {
    FakeSetter setter{c.for_20, c.for_19, {}};
    FakeWindow window;
    EXPECT_EQ(set_windows_titlebar_theme(window, true, "win32", setter.fn()), c.expected);
    std::vector<std::uint32_t> attributes;
    for (const auto& call : setter.calls) attributes.push_back(call.attribute);
    EXPECT_EQ(attributes, c.attributes) << c.for_20 << "/" << c.for_19;
  }
  FakeSetter setter;
  FakeWindow window;
  EXPECT_FALSE(set_windows_titlebar_theme(window, true, "linux", setter.fn()));
  EXPECT_TRUE(setter.calls.empty());
}

TEST(NativeWindowHandleTest, ConvertsWhatTheToolkitGives) {
  struct Case {
    std::optional<WindowHandle> handle;
    bool has_native;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {WindowHandle(std::intptr_t{0x00A1B2C3}), true, 0x00A1B2C3},
      {WindowHandle(std::string("4242")), true, 4242},
      {WindowHandle(std::string("0x1f")), true, 31},
      {WindowHandle(std::string("pencere")), true, std::nullopt},
      {WindowHandle(std::string("")), true, std::nullopt},
      {std::nullopt, true, std::nullopt},
      {WindowHandle(std::intptr_t{1}), false, std::nullopt},
  };
  for (const auto& c : cases) {
    FakeWindow window;
    window.has_native = c.has_native;
    window.native.handle_value = c.handle;
    EXPECT_EQ(detail::native_window_handle(window), c.expected);
    if (!c.expected) {
      FakeSetter setter;
      EXPECT_FALSE(set_windows_titlebar_theme(window, true, "win32", setter.fn()));
      EXPECT_TRUE(setter.calls.empty());
    }
  }
}

TEST(AppIdTest, AnswersByHresultAndLogsOnlySystemErrors) {
  testsupport::LogCapture capture("orlavex.window");
  std::vector<std::string> ids;
  auto answer = [&](long hr) {
    return [&ids, hr](const std::string& id) {
      ids.push_back(id);
      return hr;
    };
  };
  EXPECT_TRUE(set_windows_app_id("win32", answer(0)));
  EXPECT_FALSE(set_windows_app_id("win32", answer(E_ACCESSDENIED_HR)));
  EXPECT_FALSE(set_windows_app_id("linux", answer(0)));
  EXPECT_EQ(ids, (std::vector<std::string>{"Orlavex.Desktop", "Orlavex.Desktop"}));
  EXPECT_TRUE(capture.lines().empty());

  EXPECT_FALSE(set_windows_app_id("win32", [](const std::string&) -> long {
    throw std::system_error(std::make_error_code(std::errc::function_not_supported), "shell32");
  }));
  // The system's own call cannot be reached outside Windows.
  EXPECT_FALSE(set_windows_app_id("win32"));
  const std::string app_id_warning = warning("Windows uygulama kimliği atanamadı.");
  EXPECT_THAT(capture.lines(), ::testing::ElementsAre(app_id_warning, app_id_warning));
}

class IconTest : public ::testing::Test {
 protected:
  TempDir root;
  FakeWindow window;
  std::vector<fs::path> loaded;
  IconLoader loader = [this](const fs::path& p) {
    loaded.push_back(p);
    return WindowIcon{nullptr, p, nullptr};
  };
};

TEST_F(IconTest, ChoosesResourceRootThenSourceTreeFolder) {
  const fs::path beside = root / "orlavex.ico";
  const fs::path in_tree = root.path() / "packaging" / "ikonlar" / "orlavex.ico";
  EXPECT_EQ(choose_icon_path(std::nullopt, root.path()), in_tree);
  testsupport::write_file(beside, "icon");
  EXPECT_EQ(choose_icon_path(std::nullopt, root.path()), beside);
  EXPECT_EQ(choose_icon_path(root / "other.ico", root.path()), root / "other.ico");

  EXPECT_TRUE(set_windows_window_icon(window, "win32", std::nullopt, loader, root.path()));
  EXPECT_EQ(loaded, std::vector<fs::path>{beside});
  EXPECT_EQ(window.native.icons, std::vector<fs::path>{beside});
}

TEST_F(IconTest, SourceTreeIconServesWhenNothingLiesBesideTheProgram) {
  const fs::path in_tree = root.path() / "packaging" / "ikonlar" / "orlavex.ico";
  fs::create_directories(in_tree.parent_path());
  testsupport::write_file(in_tree, "icon");
  EXPECT_TRUE(set_windows_window_icon(window, "win32", std::nullopt, loader, root.path()));
  EXPECT_EQ(loaded, std::vector<fs::path>{in_tree});
}

TEST_F(IconTest, MissingExplicitPathHasNoFallbackAndNoLogLine) {
  testsupport::LogCapture capture("orlavex.window");
  testsupport::write_file(root / "orlavex.ico", "icon");
  EXPECT_FALSE(set_windows_window_icon(window, "win32", root / "yok.ico", loader, root.path()));
  EXPECT_FALSE(set_windows_window_icon(window, "win32", std::nullopt, loader, root / "bos"));
  EXPECT_TRUE(loaded.empty());
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(IconTest, NothingHappensOutsideWindowsOrWithoutNativeWindow) {
  testsupport::write_file(root / "orlavex.ico", "icon");
  EXPECT_FALSE(set_windows_window_icon(window, "linux", std::nullopt, loader, root.path()));
  window.has_native = false;
  EXPECT_FALSE(set_windows_window_icon(window, "win32", std::nullopt, loader, root.path()));
  EXPECT_TRUE(loaded.empty());
}

TEST_F(IconTest, LoadOrAssignFailureIsOneWarningAndFalse) {
  testsupport::LogCapture capture("orlavex.window");
  const fs::path icon = root / "orlavex.ico";
  testsupport::write_file(icon, "icon");
  auto failing = [](const fs::path&) -> WindowIcon {
    throw std::system_error(std::make_error_code(std::errc::io_error), "LoadImageW");
  };
  EXPECT_FALSE(set_windows_window_icon(window, "win32", icon, failing));
  window.native.refuse_icon = true;
  EXPECT_FALSE(set_windows_window_icon(window, "win32", icon, loader));
  // The system's own loader is not there outside Windows.
  window.native.refuse_icon = false;
  EXPECT_FALSE(set_windows_window_icon(window, "win32", icon));
  const std::string icon_warning = warning("Windows pencere ikonu uygulanamadı.");
  EXPECT_THAT(capture.lines(), ::testing::ElementsAre(icon_warning, icon_warning, icon_warning));
}

// The shipped icon is a real multi-size Windows icon.
TEST(ShippedIconTest, IsAnIcoWithTheUsualSizes) {
  const std::string data =
      testsupport::read_file(testsupport::source_root() / "packaging" / "ikonlar" / "orlavex.ico");
  ASSERT_GE(data.size(), 6u);
  auto u16 = [&](size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(data[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(data[at + 1])) << 8;
  };
  EXPECT_EQ(u16(0), 0u);  // reserved
  EXPECT_EQ(u16(2), 1u);  // icon
  const unsigned count = u16(4);
  ASSERT_GE(data.size(), 6u + 16u * count);
  std::vector<unsigned> sizes;
  for (unsigned i = 0; i < count; ++i) {
    const unsigned width = static_cast<unsigned char>(data[6 + 16 * i]);
    sizes.push_back(width == 0 ? 256 : width);
  }
  for (unsigned wanted : {16u, 32u, 48u, 256u}) {
    EXPECT_THAT(sizes, ::testing::Contains(wanted));
  }
}

}  // namespace
}  // namespace desktop
