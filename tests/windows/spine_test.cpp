// The launcher's Windows paths, run for real: the Windows folder layout with
// backslashes, CR LF text, the wide-character environment, the message box
// lookup, child processes, and the diagnostic channel of a windowed build.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/console.hpp"
#include "base/environ.hpp"
#include "base/text_file.hpp"
#include "data/paths.hpp"
#include "desktop/child_process.hpp"
#include "desktop/dialogs.hpp"
#include "desktop/dialogs_internal.hpp"
#include "desktop/logging_setup.hpp"
#include "tests/windows/support.hpp"

namespace wintest {

std::filesystem::path executable_dir() {
  wchar_t buffer[MAX_PATH];
  DWORD n = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return std::filesystem::path(std::wstring(buffer, n)).parent_path();
}

}  // namespace wintest

namespace desktop {
namespace {

using testing::HasSubstr;

TEST(WindowsSpineTest, PlatformIsWin32AndPathsUseBackslashes) {
  EXPECT_EQ(base::current_platform(), "win32");
  const base::Environ env{{"LOCALAPPDATA", "C:\\Users\\user\\AppData\\Local"}};
  const data::AppPaths paths = data::resolve_app_paths(&env);
  EXPECT_EQ(paths.root.string(), "C:\\Users\\user\\AppData\\Local\\Orlavex");
  EXPECT_EQ(paths.lock_path().string(), "C:\\Users\\user\\AppData\\Local\\Orlavex\\instance.lock");
  EXPECT_EQ(paths.db_path().string(), "C:\\Users\\user\\AppData\\Local\\Orlavex\\data\\db.sqlite3");
  EXPECT_EQ(paths.webview_storage_path().string(), "C:\\Users\\user\\AppData\\Local\\Orlavex\\cache\\webview");
  const base::Environ home_only{{"HOME", "D:\\h"}};
  EXPECT_EQ(data::resolve_app_paths(&home_only).root.string(), "D:\\h\\AppData\\Local\\Orlavex");
  // The process environment of a real Windows session has LOCALAPPDATA.
  EXPECT_THAT(data::resolve_app_paths().root.string(), testing::EndsWith("\\Orlavex"));
}

TEST(WindowsSpineTest, EnvironmentKeepsNonAsciiText) {
  base::env_set("OX_WINTEST_DEGER", "Öğretmen Ayşe");
  EXPECT_EQ(base::env_get(nullptr, "OX_WINTEST_DEGER"), "Öğretmen Ayşe");
  EXPECT_EQ(base::process_environ().at("OX_WINTEST_DEGER"), "Öğretmen Ayşe");
  base::env_unset("OX_WINTEST_DEGER");
  EXPECT_EQ(base::env_get(nullptr, "OX_WINTEST_DEGER"), std::nullopt);
}

TEST(WindowsSpineTest, LogLinesEndWithCrLf) {
  wintest::TempDir tmp;
  configure_logging(tmp.path() / "logs");
  base::get_logger("orlavex").info("Orlavex %s başlıyor.", "1.0.0");
  base::get_logger("orlavex").info("iki\nsatır");
  current_file_sink()->close();
  const std::string bytes = wintest::read_bytes(tmp.path() / "logs" / "uygulama.log");
  EXPECT_THAT(bytes, HasSubstr(" INFO orlavex Orlavex 1.0.0 başlıyor.\r\n"));
  EXPECT_THAT(bytes, HasSubstr(" INFO orlavex iki\r\nsatır\r\n"));
  EXPECT_EQ(base::with_platform_line_ends("a\nb"), "a\r\nb");
}

TEST(WindowsSpineTest, MessageBoxIsFoundWithoutBeingShown) {
  EXPECT_NE(detail::find_message_box_w(), nullptr);
  int calls = 0;
  show_error("T", "M", "linux", [&](const std::vector<std::string>&) { return ++calls == 1; });
  EXPECT_EQ(calls, 1);  // a non-Windows platform name never reaches the box
}

TEST(WindowsSpineTest, ChildProcessesRunWithTheirArgumentsAndStatus) {
  auto cmd = find_program("cmd");
  ASSERT_TRUE(cmd.has_value());
  EXPECT_EQ(run_child(*cmd, {"/c", "exit 7"}, std::chrono::seconds(30)), 7);
  EXPECT_FALSE(find_program("orlavex-olmayan-program").has_value());
}

// Starts `program` the way a desktop shortcut does: no console and no
// standard handles at all. Returns its exit status.
DWORD run_without_console(const std::filesystem::path& program) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // all three handles null
  PROCESS_INFORMATION info{};
  std::wstring command_line = L"\"" + program.wstring() + L"\"";
  if (!::CreateProcessW(program.wstring().c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS, nullptr, nullptr, &startup, &info)) {
    return 1000;
  }
  ::WaitForSingleObject(info.hProcess, 60000);
  DWORD code = 1001;
  ::GetExitCodeProcess(info.hProcess, &code);
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return code;
}

TEST(WindowsSpineTest, WindowedBuildDropsDiagnosticLinesSilently) {
  EXPECT_TRUE(base::has_stderr());  // this test program is a console build
  const auto probe = wintest::executable_dir() / "gui_write_probe.exe";
  ASSERT_TRUE(std::filesystem::exists(probe));
  EXPECT_EQ(run_without_console(probe), 0u);
}

}  // namespace
}  // namespace desktop
