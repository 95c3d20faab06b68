#include "desktop/errors.hpp"

#include "desktop/restore_tool.hpp"
#include "tests/support/test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace desktop {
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

// The messages that send the user to the restore tool name it by its full
// path when it lies in the installation beside the running program: a
// console finds a per-user installation's tool by its name alone nowhere.
TEST(RestoreToolCommandTest, NamesTheInstalledToolByItsPath) {
  namespace fs = std::filesystem;
  testsupport::TempDir tmp;
  const fs::path plain = tmp / "Orlavex";
  const fs::path spaced = tmp / "Ogretmen Adi" / "Orlavex";
  const fs::path empty = tmp / "bos";
  for (const fs::path& folder : {plain, spaced, empty}) fs::create_directories(folder);
  testsupport::write_file(plain / "orlavex-yedek", "");
  testsupport::write_file(spaced / "orlavex-yedek.exe", "");
  struct Case {
    fs::path program;
    bool installed;
    std::string command;
  };
  const Case cases[] = {
      {plain / "orlavex", true, (plain / "orlavex-yedek").string()},
      {spaced / "orlavex.exe", true, "\"" + (spaced / "orlavex-yedek.exe").string() + "\""},
      {plain / "orlavex", false, "orlavex-yedek"},        // no installation: no path to trust
      {spaced / "orlavex", true, "orlavex-yedek"},        // the tool of another platform's name
      {empty / "orlavex", true, "orlavex-yedek"},         // no tool beside the program
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::restore_tool_command(c.program, c.installed), c.command) << c.program;
  }

  const std::string message =
      "Son sağlam yedeği 'orlavex-yedek geri-yukle en-yeni' komutuyla geri yükleyin; ya da "
      "'orlavex-yedek liste' ile bakın. orlavex-yedek: bu satır değişmez.";
  EXPECT_EQ(detail::with_restore_tool_path(message, "\"C:\\Orlavex Kur\\orlavex-yedek.exe\""),
            "Son sağlam yedeği '\"C:\\Orlavex Kur\\orlavex-yedek.exe\" geri-yukle en-yeni' komutuyla geri "
            "yükleyin; ya da '\"C:\\Orlavex Kur\\orlavex-yedek.exe\" liste' ile bakın. orlavex-yedek: bu satır "
            "değişmez.");
  EXPECT_EQ(detail::with_restore_tool_path(message, "orlavex-yedek"), message);
}

}  // namespace
}  // namespace desktop
