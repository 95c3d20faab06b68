// The program's console output on Windows: a console gets the text as
// UTF-16 whatever its code page, a redirected stream the UTF-8 bytes.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/console.hpp"
#include "base/text_win.hpp"
#include "tests/windows/support.hpp"

namespace {

constexpr const char* LINE = "Yedek klasörü: C:\\Users\\Öğretmen\\AppData\\Local\\Orlavex\\backups";

// Runs console_probe.exe in a console of its own and returns what it read
// back from that console's screen.
std::string probe_console(const wintest::TempDir& tmp) {
  const std::filesystem::path probe = wintest::executable_dir() / "console_probe.exe";
  const std::filesystem::path result = tmp.path() / "ekran.txt";
  std::wstring command = L"\"" + probe.wstring() + L"\" \"" + result.wstring() + L"\" \"" +
                         base::widen(LINE) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(probe.wstring().c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                        nullptr, &startup, &info)) {
    ADD_FAILURE() << "console_probe.exe did not start: " << ::GetLastError();
    return {};
  }
  ::WaitForSingleObject(info.hProcess, 120000);
  DWORD code = 1000;
  ::GetExitCodeProcess(info.hProcess, &code);
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  EXPECT_EQ(code, 0u);
  return wintest::read_bytes(result);
}

TEST(ConsoleTest, AConsoleShowsTurkishLettersUnderTheTurkishCodePage) {
  wintest::TempDir tmp;
  const std::string screen = probe_console(tmp);
  const std::string ours = screen.substr(0, screen.find('\n'));
  EXPECT_EQ(ours, LINE);
  // The same bytes written as they are come out as other letters: the
  // console really reads bytes in code page 857, so the line above proves
  // the wide path.
  const std::size_t second = screen.find('\n') + 1;
  const std::string raw = screen.substr(second, screen.find('\n', second) - second);
  EXPECT_NE(raw, LINE);
  EXPECT_EQ(screen.substr(screen.find('\n', second) + 1), "857\n");
}

TEST(ConsoleTest, ARedirectedStreamGetsTheUtf8BytesUnchanged) {
  wintest::TempDir tmp;
  const std::filesystem::path file = tmp.path() / "çıktı.txt";
  HANDLE handle = ::CreateFileW(file.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  HANDLE own = ::GetStdHandle(STD_OUTPUT_HANDLE);
  ::SetStdHandle(STD_OUTPUT_HANDLE, handle);
  {
    base::StandardStreamBuffer buffer(base::StandardStream::Output);
    std::ostream out(&buffer);
    out << "ÖN DENETİM\n" << std::flush << "geçti" << std::flush;
  }
  EXPECT_TRUE(base::write_standard(base::StandardStream::Output, " ığüşöç\n"));
  ::SetStdHandle(STD_OUTPUT_HANDLE, own);
  ::CloseHandle(handle);
  EXPECT_EQ(wintest::read_bytes(file), "ÖN DENETİM\ngeçti ığüşöç\n");
}

}  // namespace
