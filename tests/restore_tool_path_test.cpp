#include "desktop/restore_tool_internal.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.hpp"

namespace desktop {
namespace {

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
