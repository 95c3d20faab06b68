#include "base/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace desktop {
namespace {

TEST(UrlTest, OriginsFillDefaultPorts) {
  EXPECT_EQ(base::url_origin("http://Example.ORG/a"), "http://example.org:80");
  EXPECT_EQ(base::url_origin("https://example.org:0443"), "https://example.org:443");
  EXPECT_EQ(base::url_origin("http://[::1]:8000/"), "http://[::1]:8000");
  EXPECT_EQ(base::url_origin("http://example.org:99999/"), std::nullopt);
  EXPECT_EQ(base::url_origin("mailto:a@b"), std::nullopt);
}

TEST(UrlTest, SplitsTheAuthorityFromTheTarget) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    const char* port;
    const char* target;
  } cases[] = {
      {"HTTP://127.0.0.1:8123/?t=abc", "http", "127.0.0.1", "8123", "/?t=abc"},
      {"http://kullanici:gizli@okul.example/a#b", "http", "okul.example", "", "/a#b"},
      {"http://[::1]:8000?x", "http", "[::1]", "8000", "?x"},
      {"https://[fe80::1]", "https", "[fe80::1]", "", ""},
  };
  for (const Case& c : cases) {
    const std::optional<base::UrlParts> parts = base::split_url(c.url);
    ASSERT_TRUE(parts) << c.url;
    EXPECT_EQ(parts->scheme, c.scheme) << c.url;
    EXPECT_EQ(parts->host, c.host) << c.url;
    EXPECT_EQ(parts->port, c.port) << c.url;
    EXPECT_EQ(parts->target, c.target) << c.url;
  }
  EXPECT_EQ(base::split_url("mailto:a@b"), std::nullopt);
  EXPECT_EQ(base::split_url("yol/dosya"), std::nullopt);
  EXPECT_EQ(base::url_scheme("Blob:http://x/1"), "blob");
  EXPECT_EQ(base::url_scheme("yol/dosya"), "");
}

}  // namespace
}  // namespace desktop
