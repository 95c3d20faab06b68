// The WebView2 window plugin, whole, through its C entry, under the WebView2
// stand-in: the test plays the launcher (its callbacks) and reads in the
// stand-in's journal what the plugin asked of the web view.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/text_win.hpp"
#include "desktop/titlebar.hpp"
#include "desktop/titlebar_internal.hpp"
#include "desktop/window_plugin_abi.h"
#include "tests/windows/webview2_double/common.hpp"

namespace wv2test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

constexpr const char* OWN_ORIGIN = "http://127.0.0.1:8765/";

// Goes through the wide form because path.string() on Windows converts to the process's narrow
// code page, where letters such as ğ or ı can be lost or make the conversion throw.
std::string utf8_path(const fs::path& path) { return base::narrow(path.wstring()); }

// One theme callback as it ended: hresult is the DWM setter's answer, and the two widths are read
// from the window after the icon was assigned, so they show what the window really holds.
struct ThemeCall {
  HWND hwnd;
  bool dark;
  long hresult;
  int small_icon_width;
  int big_icon_width;
};

// The launcher's side of the plugin's C interface, with a record of what was called. run()
// overwrites error_ and the path texts but clears none of the lists, so a test that runs twice
// finds the calls of both runs in them.
class WebView2PluginTest : public BenchWindowTest {
 protected:
  void SetUp() override {
    BenchWindowTest::SetUp();
    storage_ = local_app_data_ / "Orlavex" / "cache" / "webview";
  }

  // Opens the window with the script for the stand-in; answers the status.
  int run(const std::string& script) {
    bench().script(script.c_str());
    // The options carry bare char pointers, so both texts are members that outlive the call. The
    // theme callback reads icon_text_ too, and tests compare storage_text_ with the journal.
    storage_text_ = utf8_path(storage_);
    icon_text_ = utf8_path(fs::path(ORLAVEX_SOURCE_ROOT) / "packaging" / "ikonlar" / "orlavex.ico");
    OxWindowCallbacks callbacks{};
    callbacks.context = this;
    // The launcher's rule in short: its own origin and about: load in the
    // window; another address of the page itself goes to the browser.
    callbacks.navigation_requested = [](void* context, const char* url, int main_frame) {
      auto* self = static_cast<WebView2PluginTest*>(context);
      const std::string address = url;
      if (address.rfind(OWN_ORIGIN, 0) == 0 || address.rfind("about:", 0) == 0) return 1;
      // An outside address in a frame is refused without being recorded; only the page's own would
      // go on to the browser.
      if (main_frame) self->opened_.push_back(address);
      return 0;
    };
    // The handle crosses the C interface as a 64-bit number. The theme callback works on window_,
    // so this one has to come first.
    callbacks.native_window_ready = [](void* context, std::uint64_t handle) {
      static_cast<WebView2PluginTest*>(context)->window_ = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle));
    };
    // As the launcher's bridge does: the icon from the file, then the DWM.
    callbacks.set_titlebar_theme = [](void* context, int dark) {
      auto* self = static_cast<WebView2PluginTest*>(context);
      const auto hwnd = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(self->window_));
      // Kept, as the launcher keeps it: the window goes on using it.
      self->icon_ = desktop::detail::load_icon_file(fs::path(base::widen(self->icon_text_)));
      desktop::assign_window_icon(hwnd, self->icon_);
      const long hr = desktop::detail::dwm_set_titlebar(hwnd, desktop::DWMWA_USE_IMMERSIVE_DARK_MODE, dark != 0);
      // Measured after both calls above, since the test wants the icons as they stand once the
      // theme has been applied.
      self->themes_.push_back({self->window_, dark != 0, hr, icon_width(self->window_, ICON_SMALL),
                               icon_width(self->window_, ICON_BIG)});
      return 1;
    };
    callbacks.log = [](void* context, int level, const char* message) {
      static_cast<WebView2PluginTest*>(context)->logged_.emplace_back(level, message);
    };
    // Answers with the target path in out, which the plugin then prints to. The "%s" keeps a
    // percent sign in a path from being read as a format, and snprintf cuts an overlong path but
    // still ends it with a zero.
    callbacks.document_pdf = [](void* context, const char*, const char*, char* out, size_t out_size) {
      std::snprintf(out, out_size, "%s", static_cast<WebView2PluginTest*>(context)->print_target_.c_str());
      return OX_DOCUMENT_PRINT;
    };
    // The reply written here is what the page should receive, so the print test looks for this
    // same JSON after "post ".
    callbacks.document_printed = [](void* context, const char* path, int ok, char* out, size_t out_size) {
      static_cast<WebView2PluginTest*>(context)->printed_.emplace_back(path, ok);
      std::snprintf(out, out_size, "%s", R"({"call":"document_pdf","ok":true})");
    };
    callbacks.path_chosen = [](void* context, int kind, const char* path, char* out, size_t out_size) {
      auto* self = static_cast<WebView2PluginTest*>(context);
      // A null path stands for a cancelled dialog. It is recorded as a marker because a
      // std::string must not be built from a null pointer.
      self->chosen_.emplace_back(kind, path ? path : "<iptal>");
      std::snprintf(out, out_size, "%s", path ? R"({"call":"choose","ok":true,"tutamak":"h1","ad":"x"})"
                                              : R"({"call":"choose","ok":false,"iptal":true})");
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
    options.allow_downloads = allow_downloads_ ? 1 : 0;
    options.private_mode = 0;
    options.debug = 0;
    options.gui = "edgechromium";
    options.storage_path = storage_text_.c_str();
    options.icon_path = icon_text_.c_str();
    // callbacks and options live on this stack frame, so the plugin can use them only until
    // bench().run returns.
    options.callbacks = &callbacks;
    // Zeroed first, so that error_ is empty when the plugin writes no reason.
    char error[1024] = {0};
    const int status = bench().run(&options, error, sizeof(error));
    error_ = error;
    return status;
  }

  fs::path storage_;
  std::string storage_text_;
  std::string icon_text_;
  bool allow_downloads_ = true;
  HWND window_ = nullptr;
  desktop::WindowIcon icon_;
  std::vector<std::string> opened_;
  std::vector<ThemeCall> themes_;
  std::vector<std::pair<int, std::string>> logged_;
  std::vector<std::pair<std::string, int>> printed_;
  std::vector<std::pair<int, std::string>> chosen_;
  std::string print_target_;
  std::string error_;
};

TEST_F(WebView2PluginTest, TheWindowOpensOnTheLaunchersAddressWithItsSettings) {
  // With close as the whole script, the journal holds just what the plugin asks for on its own at
  // start and end.
  ASSERT_EQ(run("close"), 0) << error_;

  // The profile persists in the folder given, under the Turkish user name.
  EXPECT_THAT(lines_starting("create-environment"),
              ElementsAre("create-environment browser=(null) user-data=" + storage_text_));
  EXPECT_THAT(lines_starting("controller-options"), IsEmpty()) << "private mode is off";
  // Compared without order: which setting is made first does not matter, but one more or one fewer
  // fails the test.
  EXPECT_THAT(lines_starting("settings."),
              UnorderedElementsAre("settings.AreDevToolsEnabled=0", "settings.IsStatusBarEnabled=0",
                                   "settings.AreHostObjectsAllowed=0", "settings.IsWebMessageEnabled=1"));
  EXPECT_THAT(lines_starting("navigate "), ElementsAre(std::string("navigate ") + OWN_URL));
  // The line above is the plugin's request; this is the event the request raised, which the plugin
  // had to let through with cancel=0.
  EXPECT_THAT(lines_starting("event navigation "),
              ElementsAre(std::string("event navigation ") + OWN_URL + " cancel=0 handled=0 new-window=0"));
  EXPECT_THAT(opened_, IsEmpty());
  // Downloads are allowed and go to the user's Downloads folder.
  const std::string downloads = known_folder(FOLDERID_Downloads);
  ASSERT_FALSE(downloads.empty());
  EXPECT_THAT(lines_starting("profile."), ElementsAre("profile.DefaultDownloadFolderPath=" + downloads));
  EXPECT_THAT(lines_starting("add download"), IsEmpty()) << "a download handler is there only to cancel";
  EXPECT_THAT(lines_starting("controller-close"), ElementsAre("controller-close"));
  EXPECT_NE(window_, nullptr);
  EXPECT_EQ(window_, host_window());
}

TEST_F(WebView2PluginTest, OutsideAddressesAreRefusedAndReachTheBrowserOnce) {
  // Against the callback's rule: disari and the mailto address match neither prefix and belong to
  // the page, so both are refused and recorded; cerceve is refused as a frame's; ogrenciler begins
  // with the own origin and loads.
  ASSERT_EQ(run("navigation https://ornek.org/disari\n"
                "frame-navigation https://ornek.org/cerceve\n"
                "navigation http://127.0.0.1:8765/ogrenciler\n"
                "external-uri mailto:mudur@okul.k12.tr\n"
                "close"),
            0)
      << error_;
  // The opening navigation raises an event as well, so it comes before the scripted ones.
  EXPECT_THAT(lines_starting("event navigation "),
              ElementsAre(std::string("event navigation ") + OWN_URL + " cancel=0 handled=0 new-window=0",
                          "event navigation https://ornek.org/disari cancel=1 handled=0 new-window=0",
                          "event navigation http://127.0.0.1:8765/ogrenciler cancel=0 handled=0 new-window=0"));
  EXPECT_THAT(lines_starting("event frame-navigation "),
              ElementsAre("event frame-navigation https://ornek.org/cerceve cancel=1 handled=0 new-window=0"));
  EXPECT_THAT(lines_starting("event external-uri "),
              ElementsAre("event external-uri mailto:mudur@okul.k12.tr cancel=1 handled=0 new-window=0"));
  // Each outside address of the page itself is put to the launcher once,
  // as the page's own (main frame): the browser opens it once.
  EXPECT_THAT(opened_, ElementsAre("https://ornek.org/disari", "mailto:mudur@okul.k12.tr"));
}

TEST_F(WebView2PluginTest, ANewWindowNeverOpens) {
  ASSERT_EQ(run("new-window https://ornek.org/yeni\n"
                "new-window http://127.0.0.1:8765/rapor\n"
                "new-window about:blank\n"
                "close"),
            0)
      << error_;
  // handled=1 with no new window supplied is what stops the web view from opening a popup of its
  // own. The event has no cancel of its own, so that column stays 0.
  EXPECT_THAT(lines_starting("event new-window "),
              ElementsAre("event new-window https://ornek.org/yeni cancel=0 handled=1 new-window=0",
                          "event new-window http://127.0.0.1:8765/rapor cancel=0 handled=1 new-window=0",
                          "event new-window about:blank cancel=0 handled=1 new-window=0"));
  // The callback accepts the other two addresses, by origin and by about:, so they are not handed
  // to the browser.
  EXPECT_THAT(opened_, ElementsAre("https://ornek.org/yeni"));
  // The launcher's own address loads in this window instead; an empty one
  // does not blank the page.
  EXPECT_THAT(lines_starting("navigate "),
              ElementsAre(std::string("navigate ") + OWN_URL, "navigate http://127.0.0.1:8765/rapor"));
}

TEST_F(WebView2PluginTest, ThePagesThemeReachesTheDwmAndTheWindowKeepsBothIconSizes) {
  // The second argument is an empty string, not false: the plugin has to judge it by the page's
  // own notion of truth, in which "" counts as not dark.
  ASSERT_EQ(run("message {\"call\":\"set_titlebar_theme\",\"args\":[true]}\n"
                "message {\"call\":\"set_titlebar_theme\",\"args\":[\"\"]}\n"
                "close"),
            0)
      << error_;
  // Asserted, not just expected, because the lines below index both entries.
  ASSERT_EQ(themes_.size(), 2u);
  EXPECT_TRUE(themes_[0].dark);
  EXPECT_FALSE(themes_[1].dark);
  for (const ThemeCall& call : themes_) {
    EXPECT_EQ(call.hwnd, host_window());
    // Whatever the DWM answers, the call was made on the window.
    EXPECT_NE(call.hresult, static_cast<long>(E_INVALIDARG));
    // The system's sizes depend on the scaling, for example 16 and 32 at 100 %. One image used for
    // both would get one of the two widths wrong.
    EXPECT_EQ(call.small_icon_width, ::GetSystemMetrics(SM_CXSMICON));
    EXPECT_EQ(call.big_icon_width, ::GetSystemMetrics(SM_CXICON));
  }
}

TEST_F(WebView2PluginTest, UnknownPageMessagesAreLoggedAndIgnored) {
  // Three ways to be unknown: a well-formed call with a name the plugin lacks, valid JSON that is
  // not an object, and text that is not JSON.
  ASSERT_EQ(run("message {\"call\":\"pencereyi_buyut\",\"args\":[true]}\n"
                "message [1,2]\n"
                "message {bozuk\n"
                "close"),
            0)
      << error_;
  // Counted by its text, so other log lines may come between without breaking the test.
  int unknown = 0;
  for (const auto& [level, message] : logged_) {
    if (message == "Sayfadan tanınmayan bir ileti geldi.") {
      EXPECT_EQ(level, OX_WINDOW_LOG_DEBUG);
      ++unknown;
    }
  }
  EXPECT_EQ(unknown, 3);
  EXPECT_THAT(themes_, IsEmpty());
  EXPECT_THAT(lines_starting("post "), IsEmpty()) << "an unknown message got an answer";
}

TEST_F(WebView2PluginTest, DownloadsAreCancelledOnlyWhenNotAllowed) {
  const std::pair<bool, std::string> cases[] = {
      {true, "event download C:\\indirilen.pdf cancel=0 handled=0 new-window=0"},
      {false, "event download C:\\indirilen.pdf cancel=1 handled=0 new-window=0"},
  };
  for (const auto& [allowed, expected] : cases) {
    // Without this the second case would also find the first case's download line, and ElementsAre
    // accepts exactly one.
    bench().reset();
    allow_downloads_ = allowed;
    ASSERT_EQ(run("download C:\\indirilen.pdf\nclose"), 0) << error_;
    EXPECT_THAT(lines_starting("event download "), ElementsAre(expected));
  }
}

// The page's choose: the dialog seam answers in place of the shell's dialog,
// the launcher gets the path as UTF-8 and the page only the launcher's reply.
TEST_F(WebView2PluginTest, AChosenFileReachesTheLauncherAsUtf8AndThePageGetsOnlyItsReply) {
  const fs::path hook = temp_.path() / "hook";
  fs::create_directories(hook);
  // The letters are escaped so that the source file's encoding cannot change them. The backup file
  // is never created: only its path travels.
  const fs::path backup = temp_.path() / fs::path(L"USB \u00c7a\u011fr\u0131") / "elle-2025-03-01-101500.oxbak";
  ::SetEnvironmentVariableW(L"OX_WINDOW_TEST_DIR", hook.wstring().c_str());
  {
    // Binary mode writes the UTF-8 bytes untouched, and the inner block closes the file before the
    // window runs.
    std::FILE* answer = _wfopen((hook / "dialog-answer").wstring().c_str(), L"wb");
    ASSERT_NE(answer, nullptr);
    std::fputs(utf8_path(backup).c_str(), answer);
    std::fclose(answer);
  }
  // The status is checked only after the variable is cleared: a failing ASSERT leaves the test at
  // once, and the setting would stay in the process for the tests that follow.
  const int status = run("message {\"call\":\"choose\",\"args\":[\"dosya\"]}\nclose");
  ::SetEnvironmentVariableW(L"OX_WINDOW_TEST_DIR", nullptr);
  ASSERT_EQ(status, 0) << error_;
  EXPECT_THAT(chosen_, ElementsAre(std::make_pair(OX_CHOOSE_FILE, utf8_path(backup))));
  EXPECT_FALSE(fs::exists(hook / "dialog-answer")) << "an answer is used once";
  EXPECT_THAT(lines_starting("post "), ElementsAre(R"(post {"call":"choose","ok":true,"tutamak":"h1","ad":"x"})"));
}

TEST_F(WebView2PluginTest, APrintedDocumentIsA4WithTheMarginsAndNoHeaderOrFooter) {
  print_target_ = utf8_path(temp_.path() / fs::path(L"Karne \u00c7a\u011fr\u0131.pdf"));
  ASSERT_EQ(run("message {\"call\":\"document_pdf\",\"args\":[\"print\",\"karne\"]}\nclose"), 0) << error_;
  // Sizes are in inches: A4 is 210 by 297 mm, so 210 / 25.4 = 8.2677 and 297 / 25.4 = 11.6929, and
  // a margin of 0.7874 is 20 mm. Orientation 0 is portrait.
  EXPECT_THAT(lines_starting("print."),
              UnorderedElementsAre("print.Orientation=0", "print.PageWidth=8.2677", "print.PageHeight=11.6929",
                                   "print.MarginTop=0.7874", "print.MarginBottom=0.7874", "print.MarginLeft=0.7874",
                                   "print.MarginRight=0.7874", "print.ShouldPrintHeaderAndFooter=0",
                                   "print.ShouldPrintBackgrounds=1"));
  EXPECT_THAT(lines_starting("print-to-pdf "), ElementsAre("print-to-pdf " + print_target_ + " settings=1"));
  ASSERT_EQ(printed_.size(), 1u);
  EXPECT_EQ(printed_[0], std::make_pair(print_target_, 1));
  EXPECT_TRUE(fs::is_regular_file(fs::path(base::widen(print_target_))));
  // The page gets the reply of document_printed, once the printing is over; the path that
  // document_pdf answered is not sent to it.
  EXPECT_THAT(lines_starting("post "), ElementsAre(R"(post {"call":"document_pdf","ok":true})"));
}

TEST_F(WebView2PluginTest, AFailureAtEachCreationStepIsAnOrdinaryFailureWithItsReason) {
  // 0x80070005 is E_ACCESSDENIED, the code armed below, so the text also proves that the original
  // error survives up to the message.
  const std::string runtime = "Pencere açılamadı: Microsoft Edge WebView2 Çalışma Zamanı başlatılamadı (0x80070005).";
  // A plain name makes the call itself fail; the one ending in -completed lets the call through
  // and reports the error later, to its completion handler. The plugin must end the same way in
  // both.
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
    bench().reset();
    ASSERT_EQ(bench().fail(step, static_cast<long>(E_ACCESSDENIED)), 1);
    // The script has no close, so the window has to end by itself because of the failure.
    EXPECT_EQ(run(""), 1);
    EXPECT_EQ(error_, reason);
    MSG message;
    // A WM_QUIT left in this thread's queue would end the next window's message loop at once.
    // PM_REMOVE also takes it out, so one failing case does not spoil those after it.
    EXPECT_FALSE(::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "a quit message was left";
    EXPECT_EQ(::FindWindowW(L"OrlavexWebView2Window", nullptr), nullptr) << "a window stayed open";
  }
}

TEST_F(WebView2PluginTest, TheBrowserProcessFailingClosesTheWindowWithItsReason) {
  // Kind 0 is the browser process itself, without which the web view cannot go on. No close
  // follows in the script: the plugin must end the window on its own.
  EXPECT_EQ(run("process-failed 0"), 1);
  EXPECT_EQ(error_, "Pencere kapandı: WebView2 tarayıcı süreci beklenmedik biçimde durdu.");
}

TEST_F(WebView2PluginTest, ARendererFailingLeavesTheWindowOpen) {
  // 1: the page's renderer process, which the runtime starts anew.
  EXPECT_EQ(run("process-failed 1\nclose"), 0) << error_;
}

TEST_F(WebView2PluginTest, ClosingWhileTheWebViewIsStillBeingMadeEndsCleanly) {
  // Closes the window at the point where the controller is due, between the request for it and its
  // arrival.
  bench().close_at_controller(1);
  // Closing early is the user's choice and no failure, hence status 0.
  EXPECT_EQ(run(""), 0) << error_;
  // The controller did arrive without an error, so the missing navigation below comes from the
  // closed window and not from a failed creation.
  EXPECT_THAT(lines_starting("controller-completed"), ElementsAre("controller-completed hr=0x00000000"));
  // The late controller found the window gone and was not taken up.
  EXPECT_THAT(lines_starting("navigate "), IsEmpty());
}

}  // namespace
}  // namespace wv2test
