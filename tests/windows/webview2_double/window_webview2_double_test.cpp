// The WebView2 window plugin, whole, under a stand-in for the WebView2
// loader and runtime (webview2_double.c): a copy of the plugin and the
// double in a temporary folder under a Turkish name, opened by the
// launcher's own open_window or through the plugin's C entry with callbacks
// of the test. The double's journal says what the plugin asked of the web
// view; its counts say whether every COM reference came back.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/environ.hpp"
#include "base/path_text.hpp"
#include "base/text_win.hpp"
#include "desktop/errors.hpp"
#include "desktop/navigation_policy.hpp"
#include "desktop/paths.hpp"
#include "desktop/titlebar.hpp"
#include "desktop/window.hpp"
#include "desktop/window_plugin_abi.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* OWN_URL = "http://127.0.0.1:8765/?t=jeton";

fs::path executable_folder() {
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // On success the length leaves out the terminator, so the resize cuts the unused tail of nulls
  // before parent_path reads the text.
  path.resize(length);
  return fs::path(path).parent_path();
}

// The plugin's copy and the double, side by side as in a bundle. Loaded
// modules stay for the life of the process, so there is one such folder.
struct Bench {
  fs::path folder;
  // Arms a failure with the given HRESULT at a named step. The failure test asserts that it
  // answers 1 before it opens a window.
  int (*fail)(const char* step, long hr) = nullptr;
  void (*close_at_controller)(int on) = nullptr;
  void (*script)(const char* lines) = nullptr;
  const char* (*journal)() = nullptr;
  long (*live_objects)() = nullptr;
  long (*live_handlers)() = nullptr;
  void (*reset)() = nullptr;
  // The one pointer here that comes from the plugin; the others are exports of the double.
  OxWindowRunFn run = nullptr;
};

// Fn is deduced from the field passed in, so the field's declared type is the sole statement of
// the export's signature. Nothing checks the two against each other: change an export and its
// field in Bench together.
template <typename Fn>
void find(HMODULE module, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
  if (!out) throw std::runtime_error(std::string("missing export ") + name);
}

// The order matters: both files are copied, then the launcher is pointed at the folder, then the
// modules are loaded. The double goes first, so a later load of WebView2Loader.dll from this
// folder gets the same module, whose state the bench's functions steer and read.
Bench make_bench() {
  Bench bench;
  const fs::path build = executable_folder();
  std::random_device random;
  // The random number keeps runs apart: copy_file without an overwrite option fails when its
  // target exists. The non-ASCII folder name makes each path to the plugin and the double a test
  // of wide-character handling.
  bench.folder = fs::temp_directory_path() / ("ox-wv2d-" + std::to_string(random())) / fs::path(L"Eklenti \u015eahin");
  fs::create_directories(bench.folder);
  fs::copy_file(build / "webview2-double" / "WebView2Loader.dll", bench.folder / "WebView2Loader.dll");
  // The plugin is taken from two levels above the test program: with the program in
  // out/tests/windows, the source is out/plugins.
  fs::copy_file(build.parent_path().parent_path() / "plugins" / "orlavex-window-webview2.dll",
                bench.folder / "orlavex-window-webview2.dll");
  // The launcher's plugin folder is the bench; the icon comes from the tree.
  use_development_tree(base::path_from_utf8(ORLAVEX_SOURCE_ROOT), bench.folder);

  HMODULE double_module = ::LoadLibraryW((bench.folder / "WebView2Loader.dll").c_str());
  HMODULE plugin = ::LoadLibraryW((bench.folder / "orlavex-window-webview2.dll").c_str());
  if (!double_module || !plugin) throw std::runtime_error("the bench could not be loaded");
  find(double_module, "wv2d_fail", bench.fail);
  find(double_module, "wv2d_close_at_controller", bench.close_at_controller);
  find(double_module, "wv2d_script", bench.script);
  find(double_module, "wv2d_journal", bench.journal);
  find(double_module, "wv2d_live_objects", bench.live_objects);
  find(double_module, "wv2d_live_handlers", bench.live_handlers);
  find(double_module, "wv2d_reset", bench.reset);
  find(plugin, ORLAVEX_WINDOW_RUN_SYMBOL, bench.run);
  return bench;
}

Bench& bench() {
  // Built on the first call and shared by all tests in the process. If make_bench throws, the
  // static stays unbuilt and the next call tries again in a new folder.
  static Bench made = make_bench();
  return made;
}

// Splits the journal at newlines: "a\nb\n" gives "a" and "b", with no empty entry for the closing
// newline. A blank line in the middle would be kept.
std::vector<std::string> journal_lines() {
  std::vector<std::string> lines;
  // Copied at once, so the lines do not depend on the double's own buffer afterwards.
  std::string text = bench().journal();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> lines_starting(const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : journal_lines()) {
    // With the search position fixed at 0, rfind is a plain starts-with test. Prefixes that end in
    // a space match a whole word: "navigate " does not take in a longer word that begins the same
    // way.
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

std::string known_folder(REFKNOWNFOLDERID id) {
  // Starts as null because the free below runs on failure too, and CoTaskMemFree accepts null. A
  // failed look-up then gives an empty string, which the caller must check.
  PWSTR path = nullptr;
  std::string result;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path)) && path) result = base::narrow(path);
  ::CoTaskMemFree(path);
  return result;
}

// The window the double was asked to host the web view in.
HWND host_window() {
  for (const std::string& line : lines_starting("create-controller parent=")) {
    // 25 is the length of "create-controller parent=", so the hexadecimal handle starts there. The
    // first matching line decides; without one the function falls through to null.
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::stoull(line.substr(25), nullptr, 16)));
  }
  return nullptr;
}

// Brackets each test with a reset of the double and a check that nothing is left behind. A test
// that drives several windows must call reset between them itself, or the journal lines of one run
// would be counted with the next.
class WebView2DoubleTest : public testing::Test {
 protected:
  void SetUp() override {
    bench().reset();
    // Only a name at this point; nothing is created. The folder check in the first test therefore
    // shows that opening the window made the storage folder.
    profile_ = temp_.path() / fs::path(L"\u00d6\u011fretmen \u015eahin") / "AppData" / "Local";
  }

  void TearDown() override {
    // What the double still has to deliver arrives through the thread's
    // messages, as the runtime's late answers would.
    MSG message;
    // Must run before the counts below are read, since an answer still waiting in the queue can
    // hold references that are released on delivery.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // All windows of these tests run on this thread, so a leftover WM_QUIT would end the message
      // loop of the next one at once.
      EXPECT_NE(message.message, static_cast<UINT>(WM_QUIT)) << "a quit message was left";
      ::DispatchMessageW(&message);
    }
    EXPECT_EQ(::FindWindowW(L"OrlavexWebView2Window", nullptr), nullptr) << "a window stayed open";
    EXPECT_EQ(bench().live_objects(), 0) << "web view objects were not released\n" << bench().journal();
    EXPECT_EQ(bench().live_handlers(), 0) << "the plugin's handlers were not released";
    EXPECT_THAT(lines_starting("stub "), ::testing::IsEmpty()) << "the plugin called a method it never needed";
    EXPECT_THAT(lines_starting("over-release"), ::testing::IsEmpty());
  }

  // The launcher's own way in: open_window on a profile folder under a
  // Turkish user name, as AppPaths makes it.
  fs::path storage() const {
    // The environment is passed in, so the real user's LOCALAPPDATA is not used. The result is
    // profile_ followed by Orlavex/cache/webview.
    const base::Environ env{{"LOCALAPPDATA", base::utf8_text(profile_)}};
    return resolve_app_paths(&env, "win32").webview_storage_path();
  }
  void open(const std::string& script, TitleBarCollaborators titlebar = {}) {
    // The script is handed over first because open_window comes back only when the window has
    // ended. An empty script holds no "close", so it suits just those runs that end by a failure
    // or by close_at_controller.
    bench().script(script.c_str());
    OpenWindowOptions options;
    options.storage_path = storage();
    options.titlebar = std::move(titlebar);
    open_window(OWN_URL, options);
  }

  struct TempDir {
    // Chooses a name without creating the folder; a test that needs it to exist creates it.
    TempDir() {
      std::random_device random;
      path_ = fs::temp_directory_path() / ("ox-wv2d-profil-" + std::to_string(random()));
    }
    ~TempDir() {
      // The error_code form keeps the destructor from throwing when the folder was never made or a
      // file in it is still held.
      std::error_code ec;
      fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path path_;
  };

  TempDir temp_;
  fs::path profile_;
};

TEST_F(WebView2DoubleTest, TheLaunchersWindowOpensOnItsOwnAddressWithThePartsSettings) {
  open("close");

  const std::string user_data = base::utf8_text(profile_ / "Orlavex" / "cache" / "webview");
  // A null browser folder makes WebView2 use the runtime installed on the machine. The user data
  // folder must be the profile's path with its Turkish letters intact.
  EXPECT_THAT(lines_starting("create-environment"),
              ElementsAre("create-environment browser=(null) user-data=" + user_data));
  EXPECT_TRUE(fs::is_directory(profile_ / "Orlavex" / "cache" / "webview"));
  // A persistent profile: the controller is made without private mode.
  EXPECT_THAT(lines_starting("controller-options"), ::testing::IsEmpty());
  // The match is exact apart from order, so a fifth setting fails the test as surely as a missing
  // one. Web messages stay on because the page's calls to the launcher travel through them.
  EXPECT_THAT(lines_starting("settings."),
              ::testing::UnorderedElementsAre("settings.AreDevToolsEnabled=0", "settings.IsStatusBarEnabled=0",
                                              "settings.AreHostObjectsAllowed=0", "settings.IsWebMessageEnabled=1"));
  EXPECT_THAT(lines_starting("navigate "), ElementsAre(std::string("navigate ") + OWN_URL));
  EXPECT_THAT(lines_starting("event navigation "),
              ElementsAre(std::string("event navigation ") + OWN_URL + " cancel=0 handled=0 new-window=0"));
  // Downloads are allowed and go to the user's Downloads folder.
  const std::string downloads = known_folder(FOLDERID_Downloads);
  ASSERT_FALSE(downloads.empty());
  EXPECT_THAT(lines_starting("profile."), ElementsAre("profile.DefaultDownloadFolderPath=" + downloads));
  EXPECT_THAT(lines_starting("add download"), ::testing::IsEmpty()) << "a download handler would cancel them";
  EXPECT_THAT(lines_starting("controller-close"), ElementsAre("controller-close"));
}

// One call of the titlebar setter. The icon widths are measured during the call, because the
// window is gone by the time open returns.
struct ThemeCall {
  HWND hwnd;
  std::uint32_t attribute;
  bool dark;
  int small_icon_width;
  int big_icon_width;
};

int icon_width(HWND hwnd, WPARAM which) {
  const auto icon = reinterpret_cast<HICON>(::SendMessageW(hwnd, WM_GETICON, which, 0));
  ICONINFO info{};
  // Zero stands for no icon or an unreadable one, which cannot equal a system icon size.
  if (!icon || !::GetIconInfo(icon, &info)) return 0;
  BITMAP bitmap{};
  ::GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
  // GetIconInfo hands out new bitmaps that the caller owns, so both are deleted here; the icon
  // itself belongs to the window and is left alone. An icon without a colour bitmap is measured by
  // its mask.
  if (info.hbmColor) ::DeleteObject(info.hbmColor);
  if (info.hbmMask) ::DeleteObject(info.hbmMask);
  return bitmap.bmWidth;
}

TEST_F(WebView2DoubleTest, ThePagesThemeReachesDwmAndTheWindowKeepsBothIconSizes) {
  std::vector<ThemeCall> calls;
  TitleBarCollaborators titlebar;
  // In front of the real DwmSetWindowAttribute, which still gets the call.
  titlebar.setter = [&calls](std::int64_t hwnd, std::uint32_t attribute, bool dark) {
    const HWND window = reinterpret_cast<HWND>(static_cast<std::intptr_t>(hwnd));
    calls.push_back({window, attribute, dark, icon_width(window, ICON_SMALL), icon_width(window, ICON_BIG)});
    detail::dwm_set_titlebar(hwnd, attribute, dark);
    return 0L;
  };
  // The first message asks for dark with true, the second for light with the number 0, so the
  // argument is read by its truth value and need not be a JSON boolean.
  open("message {\"call\":\"set_titlebar_theme\",\"args\":[true]}\n"
       "message {\"call\":\"set_titlebar_theme\",\"args\":[0]}\n"
       "close",
       titlebar);

  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].hwnd, host_window());
  // Needed beside the equality above: host_window gives null when the journal has no controller
  // line, and two nulls would compare equal.
  EXPECT_NE(calls[0].hwnd, nullptr);
  EXPECT_EQ(calls[0].attribute, 20u);
  EXPECT_TRUE(calls[0].dark);
  EXPECT_EQ(calls[1].attribute, 20u);
  EXPECT_FALSE(calls[1].dark);
  // The second call comes after the launcher has given the window its icon.
  EXPECT_EQ(calls[1].small_icon_width, ::GetSystemMetrics(SM_CXSMICON));
  EXPECT_EQ(calls[1].big_icon_width, ::GetSystemMetrics(SM_CXICON));
}

TEST_F(WebView2DoubleTest, AFailureAtEachCreationStepIsAnOrdinaryFailureWithItsReason) {
  // Five of the six steps share this text because each comes before there is a usable web view;
  // only a failed navigation has its own. 0x80070005 is E_ACCESSDENIED, the code armed below.
  const std::string runtime = "Pencere açılamadı: Microsoft Edge WebView2 Çalışma Zamanı başlatılamadı (0x80070005).";
  const std::pair<const char*, std::string> cases[] = {
      {"environment", runtime},
      {"environment-completed", runtime},
      {"controller", runtime},
      {"controller-completed", runtime},
      {"webview", runtime},
      {"navigate", "Pencere açılamadı: sayfa açılamadı (0x80070005)."},
  };
  for (const auto& [step, reason] : cases) {
    SCOPED_TRACE(step);
    // Clears the previous case first, then arms the new step; the other way round the reset could
    // drop the failure just armed.
    bench().reset();
    ASSERT_EQ(bench().fail(step, static_cast<long>(E_ACCESSDENIED)), 1);
    try {
      open("");
      ADD_FAILURE() << "the window opened";
    } catch (const WebViewUnavailableError& error) {
      ADD_FAILURE() << "a failing runtime is not a missing one: " << error.what();
    } catch (const std::runtime_error& error) {
      // Not converted: the launch reports it as an unexpected error (1).
      EXPECT_EQ(std::string(error.what()), reason);
    }
    MSG message;
    // Checked after each step and not just in TearDown, since a quit message left by one case
    // would end the next case's window and hide its result.
    EXPECT_FALSE(::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "a quit message was left";
    EXPECT_EQ(::FindWindowW(L"OrlavexWebView2Window", nullptr), nullptr) << "a window stayed open";
  }
}

TEST_F(WebView2DoubleTest, TheBrowserProcessFailingClosesTheWindowWithItsReason) {
  try {
    // 0 is the browser process, against 1 for the renderer in the next test. No "close" follows,
    // because the plugin has to end the window by itself.
    open("process-failed 0");
    ADD_FAILURE() << "the window ended as if closed by the user";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Pencere kapandı: WebView2 tarayıcı süreci beklenmedik biçimde durdu.");
  }
}

// The "close" after the failure is what ends the window. Had the plugin treated the failure as
// fatal, open would throw as in the test above.
TEST_F(WebView2DoubleTest, ARendererFailingLeavesTheWindowOpen) {
  // 1: the page's renderer process; the runtime starts a new one.
  EXPECT_NO_THROW(open("process-failed 1\nclose"));
}

TEST_F(WebView2DoubleTest, ClosingWhileTheWebViewIsStillBeingMadeEndsCleanly) {
  bench().close_at_controller(1);
  EXPECT_NO_THROW(open(""));
  // The success code shows that creation itself worked, so the missing navigation comes from the
  // closed window and not from a failed controller.
  EXPECT_THAT(lines_starting("controller-completed"), ElementsAre("controller-completed hr=0x00000000"));
  // The late controller found the window gone and was not taken up.
  EXPECT_THAT(lines_starting("navigate "), ::testing::IsEmpty());
}

// The plugin's C entry with the test's own callbacks: what it puts to the
// launcher, and what it does with the answers.
class WebView2PluginCallsTest : public WebView2DoubleTest {
 protected:
  struct Asked {
    std::string url;
    int main_frame;
  };

  // Calls the plugin as the launcher would and blocks until the window ends. Returns the plugin's
  // status, 0 for an ordinary close, and leaves its error text in error_ for the assertion
  // message.
  int run(const std::string& script, bool allow_downloads = true) {
    bench().script(script.c_str());
    // Kept in a member because options.storage_path points into it for the whole run.
    storage_text_ = base::utf8_text(storage());
    OxWindowCallbacks callbacks{};
    callbacks.context = this;
    // The callbacks are C function pointers, so the lambdas capture nothing and get the fixture
    // back through context.
    callbacks.navigation_requested = [](void* context, const char* url, int main_frame) {
      auto* self = static_cast<WebView2PluginCallsTest*>(context);
      self->asked_.push_back({url, main_frame});
      // The policy both answers and acts: for a refused main-frame address it also calls the
      // opener that fills opened_.
      return self->policy_.allow(url, main_frame != 0) ? 1 : 0;
    };
    callbacks.set_titlebar_theme = [](void* context, int dark) {
      static_cast<WebView2PluginCallsTest*>(context)->themes_.push_back(dark);
      return 1;
    };
    callbacks.log = [](void* context, int level, const char* message) {
      static_cast<WebView2PluginCallsTest*>(context)->logged_.emplace_back(level, message);
    };
    // Answers a print request by writing the target path into the plugin's buffer, cut to out_size
    // if need be, and by returning OX_DOCUMENT_PRINT, on which the plugin prints the page to that
    // path.
    callbacks.document_pdf = [](void* context, const char*, const char*, char* out, size_t out_size) {
      auto* self = static_cast<WebView2PluginCallsTest*>(context);
      std::snprintf(out, out_size, "%s", self->print_target_.c_str());
      return OX_DOCUMENT_PRINT;
    };
    // Told the result of the printing. The text written to out is what the plugin posts back to
    // the page, and it shows up in the journal as a "post" line.
    callbacks.document_printed = [](void* context, const char* path, int ok, char* out, size_t out_size) {
      static_cast<WebView2PluginCallsTest*>(context)->printed_.emplace_back(path, ok);
      std::snprintf(out, out_size, "%s", R"({"call":"document_pdf","ok":true})");
    };
    OxWindowOptions options{};
    options.struct_size = sizeof(options);
    options.url = OWN_URL;
    options.title = "Orlavex";
    options.width = 1280;
    options.height = 860;
    options.min_width = 1024;
    options.min_height = 700;
    options.text_select = 1;
    options.allow_downloads = allow_downloads ? 1 : 0;
    options.gui = "edgechromium";
    options.storage_path = storage_text_.c_str();
    options.callbacks = &callbacks;
    // Zeroed so that error_ is an empty string when the plugin reports nothing.
    char error[1024] = {0};
    const int status = bench().run(&options, error, sizeof(error));
    error_ = error;
    return status;
  }

  std::string storage_text_;
  std::vector<std::string> opened_;
  // The opener records the address in place of starting a real browser.
  NavigationPolicy policy_{OWN_URL, [this](const std::string& url) { opened_.push_back(url); }};
  std::vector<Asked> asked_;
  std::vector<int> themes_;
  std::vector<std::pair<int, std::string>> logged_;
  std::vector<std::pair<std::string, int>> printed_;
  std::string print_target_;
  std::string error_;
};

TEST_F(WebView2PluginCallsTest, OutsideAddressesAreRefusedAndReachTheBrowserOnce) {
  ASSERT_EQ(run("navigation https://ornek.org/disari\n"
                "frame-navigation https://ornek.org/cerceve\n"
                "navigation http://127.0.0.1:8765/ogrenciler\n"
                "external-uri mailto:mudur@okul.k12.tr\n"
                "close"),
            0)
      << error_;
  // Three events for two script lines: the start page passes through the same navigation check as
  // later addresses.
  EXPECT_THAT(lines_starting("event navigation "),
              ElementsAre(std::string("event navigation ") + OWN_URL + " cancel=0 handled=0 new-window=0",
                          "event navigation https://ornek.org/disari cancel=1 handled=0 new-window=0",
                          "event navigation http://127.0.0.1:8765/ogrenciler cancel=0 handled=0 new-window=0"));
  EXPECT_THAT(lines_starting("event frame-navigation "),
              ElementsAre("event frame-navigation https://ornek.org/cerceve cancel=1 handled=0 new-window=0"));
  EXPECT_THAT(lines_starting("event external-uri "),
              ElementsAre("event external-uri mailto:mudur@okul.k12.tr cancel=1 handled=0 new-window=0"));
  // A frame's outside address is refused without a browser; the page's own
  // outside addresses each reach the browser exactly once.
  EXPECT_THAT(opened_, ElementsAre("https://ornek.org/disari", "mailto:mudur@okul.k12.tr"));
}

TEST_F(WebView2PluginCallsTest, ANewWindowNeverOpens) {
  ASSERT_EQ(run("new-window https://ornek.org/yeni\n"
                "new-window http://127.0.0.1:8765/rapor\n"
                "new-window about:blank\n"
                "close"),
            0)
      << error_;
  // handled=1 tells the runtime that the request is dealt with, and new-window=0 that no window
  // was supplied for it. This holds even for about:blank, which reaches neither the browser nor
  // this window.
  EXPECT_THAT(lines_starting("event new-window "),
              ElementsAre("event new-window https://ornek.org/yeni cancel=0 handled=1 new-window=0",
                          "event new-window http://127.0.0.1:8765/rapor cancel=0 handled=1 new-window=0",
                          "event new-window about:blank cancel=0 handled=1 new-window=0"));
  EXPECT_THAT(opened_, ElementsAre("https://ornek.org/yeni"));
  // The launcher's own address loads in this window instead.
  EXPECT_THAT(lines_starting("navigate "), ElementsAre(std::string("navigate ") + OWN_URL,
                                                       "navigate http://127.0.0.1:8765/rapor"));
  EXPECT_EQ(::FindWindowW(L"OrlavexWebView2Window", nullptr), nullptr);
}

TEST_F(WebView2PluginCallsTest, PageMessagesReachTheLauncherAndUnknownOnesAreOnlyLogged) {
  ASSERT_EQ(run("message {\"call\":\"set_titlebar_theme\",\"args\":[1]}\n"
                "message {\"call\":\"set_titlebar_theme\",\"args\":[\"\"]}\n"
                "message {\"call\":\"pencereyi_buyut\",\"args\":[true]}\n"
                "message [1,2]\n"
                "message {bozuk\n"
                "close"),
            0)
      << error_;
  // The number 1 counts as dark and the empty string as light.
  EXPECT_THAT(themes_, ElementsAre(1, 0));
  int unknown = 0;
  for (const auto& [level, message] : logged_) {
    if (message == "Sayfadan tanınmayan bir ileti geldi.") {
      EXPECT_EQ(level, OX_WINDOW_LOG_DEBUG);
      ++unknown;
    }
  }
  // The three are a call with an unknown name, valid JSON that is an array and not an object, and
  // text that is not JSON. Each is logged and the window carries on to the "close".
  EXPECT_EQ(unknown, 3);
  EXPECT_THAT(lines_starting("post "), ::testing::IsEmpty()) << "an unknown message got an answer";
}

TEST_F(WebView2PluginCallsTest, DownloadsAreCancelledOnlyWhenNotAllowed) {
  const std::pair<bool, std::string> cases[] = {
      {true, "event download C:\\indirilen.pdf cancel=0 handled=0 new-window=0"},
      {false, "event download C:\\indirilen.pdf cancel=1 handled=0 new-window=0"},
  };
  for (const auto& [allowed, expected] : cases) {
    // Without this the second case would find the first one's download line in the journal as
    // well.
    bench().reset();
    ASSERT_EQ(run("download C:\\indirilen.pdf\nclose", allowed), 0) << error_;
    EXPECT_THAT(lines_starting("event download "), ElementsAre(expected));
  }
}

TEST_F(WebView2PluginCallsTest, APrintedDocumentIsA4WithTheMarginsAndNoHeaderOrFooter) {
  print_target_ = base::utf8_text(temp_.path() / fs::path(L"Karne \u00c7a\u011fr\u0131.pdf"));
  // temp_ has only picked a name so far, and the print target needs a folder to lie in.
  fs::create_directories(temp_.path());
  ASSERT_EQ(run("message {\"call\":\"document_pdf\",\"args\":[\"print\",\"karne\"]}\nclose"), 0) << error_;
  // The sizes are in inches: 210 mm / 25.4 = 8.2677 and 297 mm / 25.4 = 11.6929 for A4, and 20 mm
  // / 25.4 = 0.7874 for each margin. Orientation 0 is portrait.
  EXPECT_THAT(lines_starting("print."),
              ::testing::UnorderedElementsAre("print.Orientation=0", "print.PageWidth=8.2677", "print.PageHeight=11.6929",
                                              "print.MarginTop=0.7874", "print.MarginBottom=0.7874",
                                              "print.MarginLeft=0.7874", "print.MarginRight=0.7874",
                                              "print.ShouldPrintHeaderAndFooter=0",
                                              "print.ShouldPrintBackgrounds=1"));
  EXPECT_THAT(lines_starting("print-to-pdf "), ElementsAre("print-to-pdf " + print_target_ + " settings=1"));
  ASSERT_EQ(printed_.size(), 1u);
  EXPECT_EQ(printed_[0], std::make_pair(print_target_, 1));
  // The text is the one document_printed wrote, which closes the round: page message, target path,
  // printing, result, answer to the page.
  EXPECT_THAT(lines_starting("post "), ElementsAre(R"(post {"call":"document_pdf","ok":true})"));
}

}  // namespace
}  // namespace desktop
