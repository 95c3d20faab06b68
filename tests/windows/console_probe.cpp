// Started with a console of its own (CREATE_NEW_CONSOLE) by the console
// test. It sets the console to the Turkish OEM code page, writes a Turkish
// line through the program's console output (line 0) and the same bytes as
// they are with WriteFile (line 1), then reads both lines back from the
// screen and writes them, as UTF-8 lines, into the file named by its
// argument.
#include <windows.h>

#include <fstream>
#include <iostream>
#include <string>

#include "base/console.hpp"
#include "base/text_win.hpp"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  if (!::SetConsoleOutputCP(857)) return 3;
  const std::string line = base::narrow(argv[2]);
  {
    base::StandardStreamBuffer buffer(base::StandardStream::Output);
    std::ostream out(&buffer);
    // In two pieces that cut "ö" in half, as an unbuffered stream may.
    const std::size_t cut = line.find("\xC3\xB6") + 1;
    out << line.substr(0, cut) << std::flush << line.substr(cut) << "\n" << std::flush;
  }
  HANDLE console = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const std::string raw = line + "\r\n";
  DWORD written = 0;
  ::WriteFile(console, raw.data(), static_cast<DWORD>(raw.size()), &written, nullptr);

  std::ofstream result(argv[1], std::ios::binary);
  for (SHORT row = 0; row < 2; ++row) {
    std::wstring shown(80, L' ');
    DWORD read = 0;
    if (!::ReadConsoleOutputCharacterW(console, shown.data(), 80, COORD{0, row}, &read)) return 4;
    shown.resize(read);
    shown.erase(shown.find_last_not_of(L' ') + 1);
    result << base::narrow(shown) << "\n";
  }
  result << ::GetConsoleOutputCP() << "\n";
  return result ? 0 : 5;
}
