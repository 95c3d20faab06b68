#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <optional>

#include "base/os_error.hpp"
#include "base/system_library_win.hpp"
#include "desktop/documents.hpp"
#include "desktop/documents_internal.hpp"

namespace desktop {

namespace fs = std::filesystem;

fs::path documents_folder(const base::Environ*) {
  // The known folder follows the user's own choice (a moved or redirected
  // Documents folder) and is created when missing.
  const std::optional<fs::path> folder = base::known_folder(FOLDERID_Documents, KF_FLAG_CREATE);
  if (!folder || folder->empty()) throw DocumentError("Belgeler klasörü bulunamadı.");
  return *folder;
}

bool detail::create_new_file(const fs::path& file) {
  HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return false;
    // A folder standing at the name answers "access denied"; it is taken
    // all the same.
    if (error == ERROR_ACCESS_DENIED && ::GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    ::SetLastError(error);
    base::throw_last_error("cannot create file", file);
  }
  ::CloseHandle(handle);
  return true;
}

}  // namespace desktop
