// The plugins' side of the C interface: what reaches the launcher's buffers
// and what becomes of an exception.
#include "plugins/plugin_glue.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Buffer {
  char* data = nullptr;
  std::size_t size = 0;
};

// The fixed error buffer: NUL-terminated always, and a cut never splits a
// UTF-8 sequence ("ş" and "ı" are two bytes each).
TEST(PluginGlueTest, ErrorTextIsCutAtACharacterBoundary) {
  struct Case {
    std::size_t room;
    std::string expected;
  };
  const std::string text = "aşı";  // 'a', 0xC5 0x9F, 0xC4 0xB1
  const std::vector<Case> cases = {
      {1, ""}, {2, "a"}, {3, "a"}, {4, "aş"}, {5, "aş"}, {6, "aşı"}, {64, "aşı"},
  };
  for (const Case& c : cases) {
    std::vector<char> out(c.room, 'x');
    plugin_glue::write_error(out.data(), out.size(), text);
    EXPECT_EQ(std::string(out.data()), c.expected) << "room " << c.room;
  }
  plugin_glue::write_error(nullptr, 8, text);  // no buffer: nothing to write, no crash
  char untouched = 'x';
  plugin_glue::write_error(&untouched, 0, text);
  EXPECT_EQ(untouched, 'x');
}

// A filled buffer keeps NUL bytes of its own (the font list is NUL-separated)
// and ends in one more; freeing empties it and may be repeated.
TEST(PluginGlueTest, FilledBufferKeepsEveryByteAndFreesOnce) {
  Buffer buffer;
  const std::string names("/A\0/B\0", 6);
  plugin_glue::fill_buffer(&buffer, names);
  ASSERT_NE(buffer.data, nullptr);
  EXPECT_EQ(std::string(buffer.data, buffer.size), names);
  EXPECT_EQ(buffer.data[buffer.size], '\0');
  plugin_glue::free_buffer(&buffer);
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.size, 0u);
  plugin_glue::free_buffer(&buffer);
  plugin_glue::free_buffer<Buffer>(nullptr);
}

// The status of the body, or 1 and one text for an exception, which never
// leaves: the standard ones with the prefix, anything else as "unknown".
TEST(PluginGlueTest, ExceptionsBecomeStatusOneAndOneText) {
  std::vector<std::string> reported;
  const auto report = [&](std::string_view text) { reported.emplace_back(text); };
  EXPECT_EQ(plugin_glue::guarded([] {}, report, "P: ", "unknown"), 0);
  EXPECT_EQ(plugin_glue::guarded([] { return 3; }, report, "P: ", "unknown"), 3);
  EXPECT_TRUE(reported.empty());

  EXPECT_EQ(plugin_glue::guarded([]() -> int { throw std::runtime_error("disk dolu"); }, report, "P: ", "unknown"),
            1);
  EXPECT_EQ(plugin_glue::guarded([] { throw 42; }, report, "P: ", "unknown"), 1);
  EXPECT_EQ(reported, (std::vector<std::string>{"P: disk dolu", "unknown"}));
}

}  // namespace
