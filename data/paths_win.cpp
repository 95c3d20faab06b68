#include <windows.h>
#include <shlobj.h>

#include <vector>

#include "data/paths.hpp"
#include "data/paths_internal.hpp"

namespace data {

namespace fs = std::filesystem;

fs::path executable_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      std::error_code ec;
      fs::path exe(std::wstring(buffer.data(), n));
      fs::path real = fs::weakly_canonical(exe, ec);
      return ec ? exe : real;
    }
    buffer.resize(buffer.size() * 2);
  }
}

fs::path os_home_dir() {
  PWSTR folder = nullptr;
  if (::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &folder) != S_OK) return {};
  fs::path home(folder);
  ::CoTaskMemFree(folder);
  return home;
}

}  // namespace data
