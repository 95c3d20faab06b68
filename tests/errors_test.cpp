#include "data/errors.hpp"

#include "tests/support/test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace data {
namespace {

TEST(StartupErrorTest, FullMessageJoinsHintAfterOneBlankLine) {
  struct Case {
    std::string hint;
    std::string expected;
  } cases[] = {
      {"", "A"},
      {"B", "A\n\nB"},
      {"   ", "A\n\n   "},  // blanks count as a hint
  };
  for (const auto& c : cases) {
    StartupError error("A", c.hint);
    EXPECT_EQ(error.full_message(), c.expected) << "hint='" << c.hint << "'";
    EXPECT_STREQ(error.what(), "A");
  }
}

TEST(StartupErrorTest, EveryKindReportsItsOwnCodeAndTitle) {
  struct Case {
    std::unique_ptr<StartupError> error;
    int code;
    const char* title;
  };
  Case cases[] = {
      {std::make_unique<StartupError>("x"), 1, "Orlavex açılamadı"},
      {std::make_unique<AlreadyRunningError>("x"), 2, "Orlavex zaten çalışıyor"},
      {std::make_unique<DatabaseCorruptError>("y", "h"), 3, "Veritabanı bozuk"},
      {std::make_unique<SchemaTooNewError>("z"), 4, "Program sürümü eski"},
      {std::make_unique<MigrationError>("x"), 5, "Veritabanı güncellenemedi"},
      {std::make_unique<ServerStartError>("x"), 6, "Program başlatılamadı"},
      {std::make_unique<WebViewUnavailableError>("x"), 7, "Pencere açılamadı"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error->exit_code(), c.code);
    EXPECT_EQ(c.error->title(), c.title);
  }
}

TEST(StartupErrorTest, KindsAreCaughtAsStartupErrorAndAsGeneralErrors) {
  try {
    throw MigrationError("m", "h");
  } catch (const StartupError& e) {
    EXPECT_EQ(e.exit_code(), EXIT_MIGRATION_FAILED);
  }
  EXPECT_THROW(throw DatabaseCorruptError("d"), std::runtime_error);
}

TEST(StartupErrorTest, CauseIsKeptForDiagnosisAndAppearsInDetails) {
  auto cause = std::make_exception_ptr(std::runtime_error("disk I/O error"));
  DatabaseCorruptError error("Veritabanı açılamadı.", "ipucu", cause);
  EXPECT_EQ(error.cause(), cause);
  const std::string details = base::error_details(std::make_exception_ptr(error));
  EXPECT_NE(details.find("DatabaseCorruptError: Veritabanı açılamadı."), std::string::npos);
  EXPECT_NE(details.find("runtime_error: disk I/O error"), std::string::npos);
}

TEST(ErrorReprTest, NamesTheKindAndQuotesTheText) {
  EXPECT_EQ(base::error_repr(ServerStartError("bağlantı yok")), "ServerStartError('bağlantı yok')");
  EXPECT_EQ(base::error_repr(std::runtime_error("it's")), "runtime_error(\"it's\")");
  EXPECT_EQ(base::error_repr(std::make_exception_ptr(std::logic_error("a\\b"))), "logic_error('a\\\\b')");
}

}  // namespace
}  // namespace data
