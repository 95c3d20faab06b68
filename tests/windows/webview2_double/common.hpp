// What the WebView2 tests share: the checks once the window has ended, a
// folder of the test's own, and the fixture of the window's tests on the
// bench.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/windows/webview2_double/bench.hpp"

namespace wv2test {

// What the double still has to deliver arrives through the thread's
// messages, as the runtime's late answers would; then nothing of the window
// and no web view object may be left, and the plugin may have called no
// method it does not need.
inline void expect_all_released() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    EXPECT_NE(message.message, static_cast<UINT>(WM_QUIT)) << "a quit message was left";
    ::DispatchMessageW(&message);
  }
  EXPECT_EQ(::FindWindowW(L"OrlavexWebView2Window", nullptr), nullptr) << "a window stayed open";
  EXPECT_EQ(bench().live_objects(), 0) << "web view objects were not released\n" << bench().journal();
  EXPECT_EQ(bench().live_handlers(), 0) << "the plugin's handlers were not released";
  EXPECT_THAT(lines_starting("stub "), ::testing::IsEmpty()) << "the plugin called a method it never needed";
  EXPECT_THAT(lines_starting("over-release"), ::testing::IsEmpty());
}

// A folder of the test's own, removed at the end.
class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("ox-wv2d-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The launcher's own address, as the window is opened on it.
inline constexpr const char* OWN_URL = "http://127.0.0.1:8765/?t=jeton";

// The width of the window's small or big icon (ICON_SMALL, ICON_BIG), 0
// when it has none.
inline int icon_width(HWND hwnd, WPARAM which) {
  const auto icon = reinterpret_cast<HICON>(::SendMessageW(hwnd, WM_GETICON, which, 0));
  ICONINFO info{};
  if (!icon || !::GetIconInfo(icon, &info)) return 0;
  BITMAP bitmap{};
  ::GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
  if (info.hbmColor) ::DeleteObject(info.hbmColor);
  if (info.hbmMask) ::DeleteObject(info.hbmMask);
  return bitmap.bmWidth;
}

// A window test on the bench: the double starts afresh, the test's own
// folder holds a user's local application data under a Turkish user name,
// and nothing of the window may be left at the end.
class BenchWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    bench().reset();
    local_app_data_ = temp_.path() / fs::path(L"\u00d6\u011fretmen \u015eahin") / "AppData" / "Local";
  }
  void TearDown() override { expect_all_released(); }

  TempFolder temp_;
  fs::path local_app_data_;
};

}  // namespace wv2test
