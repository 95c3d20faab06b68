#include "desktop/logging_setup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>

#include "desktop/logging_setup_internal.hpp"
#include "tests/support/log_record.hpp"
#include "tests/support/test_support.hpp"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using testsupport::log_record;
using testsupport::names_in;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

TEST(PiiSafeFormatterTest, LineFormatHasMillisecondsLevelAndLogger) {
  const std::string line = PiiSafeFormatter().format(log_record("Orlavex 1.4.0 başlıyor."));
  EXPECT_TRUE(std::regex_match(
      line, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} INFO orlavex Orlavex 1\.4\.0 başlıyor\.)")))
      << line;
}

TEST(PiiSafeFormatterTest, CutsEveryQueryLikeRun) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"GET /api/ogrenci/?search=Ayşe HTTP/1.1", "GET /api/ogrenci/?… HTTP/1.1"},
      {"http://127.0.0.1:5000/?t=abcDEF_-123", "http://127.0.0.1:5000/?…"},
      {"url=\"/a?x=1\" sonra", "url=\"/a?…\" sonra"},
      {"'/a?x=1' sonra", "'/a?…' sonra"},
      {"Hazır mı?", "Hazır mı?…"},
      {"a?b?c d", "a?… d"},
      {"a?x\xC2\xA0" "kalan", "a?…\xC2\xA0" "kalan"},  // a no-break space ends the cut too
      {"soru yok", "soru yok"},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_query_strings(c.in), c.out) << c.in;
}

TEST(PiiSafeFormatterTest, FailureDetailsFollowOnNextLinesAndAreCutToo) {
  auto error = std::make_exception_ptr(std::runtime_error("GET /x?q=Mehmet failed"));
  const std::string text = PiiSafeFormatter().format(log_record("İstek hatası", error));
  EXPECT_THAT(text, testing::HasSubstr(" INFO orlavex İstek hatası\nruntime_error: GET /x?… failed"));
  EXPECT_THAT(text, testing::Not(testing::HasSubstr("Mehmet")));
}

TEST(ConfigureLoggingTest, ReconfigureLeavesOneFileSinkAndRoutesTheRequestLogger) {
  TempDir tmp;
  configure_logging(tmp / "a" / "logs");
  base::Logger& app = configure_logging(tmp / "logs", base::LogLevel::Info, true);
  EXPECT_EQ(app.sinks().size(), 2u);  // file + echo
  configure_logging(tmp / "logs");
  ASSERT_EQ(app.sinks().size(), 1u);
  EXPECT_FALSE(app.propagate());

  base::get_logger("orlavex.backup").info("Yedek alındı: %s (%d bayt)", "x.oxbak", 42);
  base::get_logger("orlavex.backup").debug("görünmez");
  base::get_logger(framework::REQUEST_LOGGER).error("İç hata: /api/?q=Ali");
  base::get_logger(framework::REQUEST_LOGGER).warning("uyarı düzeyi yazılmaz");
  base::get_logger(SERVER_ACCESS_LOGGER).error("erişim kaydı hiç yazılmaz");
  const std::string text = read_file(tmp / "logs" / "uygulama.log");
  EXPECT_THAT(text, testing::HasSubstr(" INFO orlavex.backup Yedek alındı: x.oxbak (42 bayt)\n"));
  EXPECT_THAT(text, testing::HasSubstr(" ERROR framework.request İç hata: /api/?…\n"));
  EXPECT_THAT(text, testing::Not(testing::HasSubstr("görünmez")));
  EXPECT_THAT(text, testing::Not(testing::HasSubstr("uyarı düzeyi")));
  EXPECT_THAT(text, testing::Not(testing::HasSubstr("erişim")));
  EXPECT_FALSE(fs::exists(tmp / "a" / "logs" / "uygulama.log.1"));
}

TEST(ConfigureLoggingTest, FrameworkReconfigurationIsUndoneByThePolicy) {
  TempDir tmp;
  configure_logging(tmp / "logs");
  // What a framework's own logging set-up does to a logger it names.
  base::Logger& request = base::get_logger(framework::REQUEST_LOGGER);
  request.set_level(std::nullopt);
  request.remove_sinks();
  request.set_propagate(true);
  apply_access_log_policy();
  EXPECT_EQ(request.level(), base::LogLevel::Error);
  EXPECT_FALSE(request.propagate());
  ASSERT_EQ(request.sinks().size(), 1u);
  EXPECT_EQ(request.sinks()[0], current_file_sink());
  for (const char* name : detail::ACCESS_LOGGERS) {
    base::Logger& access = base::get_logger(name);
    EXPECT_FALSE(access.propagate());
    ASSERT_EQ(access.sinks().size(), 1u);
    EXPECT_NE(dynamic_cast<base::NullSink*>(access.sinks()[0].get()), nullptr);
  }
}

}  // namespace
}  // namespace desktop
