// What every WebView2 test checks once the window has ended.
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

}  // namespace wv2test
