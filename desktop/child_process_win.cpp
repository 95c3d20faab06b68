#include <windows.h>

#include "base/text_win.hpp"
#include "desktop/child_process.hpp"

namespace desktop {

namespace fs = std::filesystem;

std::optional<fs::path> find_program(const std::string& name) {
  if (name.empty()) return std::nullopt;
  std::wstring wide = base::widen(name);
  wchar_t found[MAX_PATH];
  if (::SearchPathW(nullptr, wide.c_str(), L".exe", MAX_PATH, found, nullptr) == 0) return std::nullopt;
  return fs::path(found);
}

namespace {

// Quotes one argument so that the C runtime's parser reads it back unchanged.
std::wstring quote_argument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

}  // namespace

int run_child(const fs::path& program, const std::vector<std::string>& args,
              std::chrono::milliseconds timeout) {
  std::wstring command_line = quote_argument(program.wstring());
  for (const auto& arg : args) command_line += L" " + quote_argument(base::widen(arg));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.wstring().c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                        nullptr, nullptr, &startup, &info)) {
    throw ChildProcessError("başlatılamadı");
  }
  ::CloseHandle(info.hThread);
  DWORD wait = ::WaitForSingleObject(info.hProcess, static_cast<DWORD>(timeout.count()));
  if (wait != WAIT_OBJECT_0) {
    ::TerminateProcess(info.hProcess, 1);
    ::WaitForSingleObject(info.hProcess, INFINITE);
    ::CloseHandle(info.hProcess);
    throw ChildProcessError(wait == WAIT_TIMEOUT ? "zaman aşımı" : "beklenemedi");
  }
  DWORD code = 0;
  ::GetExitCodeProcess(info.hProcess, &code);
  ::CloseHandle(info.hProcess);
  return static_cast<int>(code);
}

}  // namespace desktop
