#include <windows.h>
#include <knownfolders.h>

#include <vector>

#include "base/system_library_win.hpp"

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
  // Nothing: the caller reports a missing home folder.
  return base::known_folder(FOLDERID_Profile, 0).value_or(fs::path());
}

}  // namespace data
