#include "desktop/navigation_policy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace desktop {
namespace {

TEST(NavigationPolicyTest, KeepsTheWindowOnItsOwnOrigin) {
  struct Case {
    const char* url;
    bool main_frame;
    bool allowed;
    bool to_browser;
  } cases[] = {
      {"http://127.0.0.1:8123/", true, true, false},
      {"http://127.0.0.1:8123/ogrenciler?ad=x#top", true, true, false},
      {"HTTP://127.0.0.1:8123/baska", true, true, false},
      {"about:blank", false, true, false},
      {"blob:http://127.0.0.1:8123/6c1f1e5a", true, true, false},
      {"http://127.0.0.1:8124/", true, false, true},
      {"https://127.0.0.1:8123/", true, false, true},
      {"https://meb.gov.tr/duyuru", true, false, true},
      {"http://127.0.0.1:8123@evil.example/", true, false, true},
      {"mailto:rehberlik@okul.example", true, false, true},
      {"https://meb.gov.tr/", false, false, false},
      {"file:///etc/passwd", true, false, false},
      {"javascript:alert(1)", true, false, false},
      {"data:text/html,<p>x</p>", true, false, false},
      {"blob:https://evil.example/1", true, false, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> opened;
    NavigationPolicy policy("http://127.0.0.1:8123/?t=token", [&](const std::string& url) { opened.push_back(url); });
    EXPECT_EQ(policy.allow(c.url, c.main_frame), c.allowed) << c.url;
    EXPECT_EQ(opened, c.to_browser ? std::vector<std::string>{c.url} : std::vector<std::string>{}) << c.url;
  }
}

}  // namespace
}  // namespace desktop
