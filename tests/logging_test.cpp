#include "base/logging.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>

#include "tests/support/log_record.hpp"
#include "tests/support/test_support.hpp"

namespace base {
namespace {

namespace fs = std::filesystem;
using testsupport::log_record;
using testsupport::names_in;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

TEST(FillPlaceholdersTest, FillsInOrder) {
  EXPECT_EQ(base::fill_placeholders("%s — %s (%d%%)", {"a", "b", "5"}), "a — b (5%)");
  EXPECT_EQ(base::fill_placeholders("%s %s", {"tek"}), "tek %s");
}

class RotatingFileSinkTest : public testing::Test {
 protected:
  TempDir tmp;
  fs::path log = tmp / "uygulama.log";

  // A record whose formatted line (with its LF) is exactly `bytes` long.
  static base::LogRecord sized(size_t bytes) {
    const size_t frame = base::LogFormatter().format(log_record("")).size() + 1;
    return log_record(std::string(bytes - frame, 'x'));
  }
  std::unique_ptr<base::RotatingFileSink> sink(std::uintmax_t max_bytes = 1024 * 1024) {
    auto s = std::make_unique<base::RotatingFileSink>(log, max_bytes, 3);
    s->set_formatter(std::make_shared<base::LogFormatter>());
    return s;
  }
};

TEST_F(RotatingFileSinkTest, RotatesBeforeALineThatWouldReachTheLimit) {
  const size_t line = 60;  // bytes, LF included
  for (const auto& [short_by, rotates] : std::vector<std::pair<size_t, bool>>{{61, false}, {60, true}, {59, true}}) {
    fs::remove(log);
    fs::remove(tmp / "uygulama.log.1");
    const std::uintmax_t limit = 1000;
    write_file(log, std::string(limit - short_by, 'o'));
    auto s = sink(limit);
    const base::LogRecord r = sized(line);
    s->handle(r);
    s->close();
    ASSERT_EQ(fs::exists(tmp / "uygulama.log.1"), rotates) << short_by;
    if (rotates) {
      EXPECT_EQ(read_file(tmp / "uygulama.log.1"), std::string(limit - short_by, 'o'));
      EXPECT_EQ(read_file(log), base::LogFormatter().format(r) + "\n");
    } else {
      EXPECT_EQ(fs::file_size(log), limit - short_by + line);
    }
  }
}

TEST_F(RotatingFileSinkTest, KeepsAtMostTheGivenNumberOfOlderFiles) {
  auto s = sink(200);
  for (int i = 1; i <= 5; ++i) s->handle(log_record("kayit-" + std::to_string(i) + std::string(150, '.')));
  s->close();
  EXPECT_THAT(read_file(log), testing::HasSubstr("kayit-5"));
  EXPECT_THAT(read_file(tmp / "uygulama.log.1"), testing::HasSubstr("kayit-4"));
  EXPECT_THAT(read_file(tmp / "uygulama.log.2"), testing::HasSubstr("kayit-3"));
  EXPECT_THAT(read_file(tmp / "uygulama.log.3"), testing::HasSubstr("kayit-2"));
  EXPECT_FALSE(fs::exists(tmp / "uygulama.log.4"));
}

TEST_F(RotatingFileSinkTest, ConcurrentRecordsNeverMix) {
  auto s = sink(4000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) s->handle(log_record("thread-" + std::to_string(t) + std::string(50, 'a' + t)));
    });
  }
  for (auto& th : threads) th.join();
  s->close();
  const std::regex whole(R"(.* INFO orlavex thread-(\d)([a-f])\2{49})");
  int lines = 0;
  for (const char* name : {"uygulama.log", "uygulama.log.1", "uygulama.log.2", "uygulama.log.3"}) {
    std::istringstream in(read_file(tmp / name));
    for (std::string line; std::getline(in, line); ++lines) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
      EXPECT_EQ(m[1].str()[0] - '0', m[2].str()[0] - 'a');
    }
  }
  EXPECT_GT(lines, 0);
}

TEST_F(RotatingFileSinkTest, FailedWriteNeverReachesTheCaller) {
  auto s = sink();
  fs::remove(log);
  fs::create_directory(log);  // a folder where the next file would be opened
  s->close();
  EXPECT_NO_THROW(s->handle(log_record("kaybolur")));
}

TEST_F(RotatingFileSinkTest, RotationThatCannotMoveAFileLosesTheRecordAndNoEarlierLine) {
  // Something that is not one of the log's files stands under a numbered
  // name; a sync client or a user may leave a folder there.
  const struct {
    const char* name;
    std::vector<std::string> files;  // older files present beside the log
    const char* folder;              // the numbered name held by a folder
  } cases[] = {
      {"folder at .1", {}, "uygulama.log.1"},
      {"folder at .1 and an older file at .2", {"uygulama.log.2"}, "uygulama.log.1"},
      {"folder at .3 above two older files", {"uygulama.log.1", "uygulama.log.2"}, "uygulama.log.3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& name : names_in(tmp.path())) fs::remove_all(tmp / name);
    const std::string history = "2025-01-06 08:15:03,042 INFO orlavex eski kayıt\n" + std::string(900, 'o');
    write_file(log, history);
    for (const auto& name : c.files) write_file(tmp / name, "önceki " + name);
    fs::create_directory(tmp / c.folder);
    write_file(tmp / c.folder / "icindeki.txt", "kullanıcının dosyası");

    auto s = sink(1000);
    testing::internal::CaptureStderr();
    s->handle(log_record("yeni kayıt" + std::string(100, '.')));
    const std::string notice = testing::internal::GetCapturedStderr();

    EXPECT_EQ(read_file(log), history);
    for (const auto& name : c.files) EXPECT_EQ(read_file(tmp / name), "önceki " + name) << name;
    EXPECT_EQ(read_file(tmp / c.folder / "icindeki.txt"), "kullanıcının dosyası");
    EXPECT_THAT(notice, testing::MatchesRegex("Günlük kaydı yazılamadı \\(.*\\); kayıt atlandı\\.\n")) << notice;

    // The program goes on: once the folder is gone, rotation works again.
    fs::remove_all(tmp / c.folder);
    s->handle(log_record("sonraki kayıt" + std::string(100, '.')));
    s->close();
    EXPECT_EQ(read_file(tmp / "uygulama.log.1"), history);
    EXPECT_THAT(read_file(log), testing::HasSubstr("sonraki kayıt"));
    EXPECT_THAT(read_file(log), testing::Not(testing::HasSubstr("yeni kayıt")));
  }
}

}  // namespace
}  // namespace base
