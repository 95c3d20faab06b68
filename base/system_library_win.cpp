#include "base/system_library_win.hpp"

#include <windows.h>

#include "base/os_error.hpp"

namespace base {

void* find_system_function(const wchar_t* library, const char* name) noexcept {
  // Each call adds a reference to the DLL that is never given back: a
  // system DLL, once needed, stays loaded while the program runs.
  HMODULE module = ::LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(module, name));
}

void* system_function_address(const wchar_t* library, const char* name) {
  void* function = find_system_function(library, name);
  // GetLastError still holds the failed load's or lookup's error.
  if (!function) throw_last_error(name);
  return function;
}

std::optional<std::filesystem::path> known_folder(const GUID& id, unsigned long flags) {
  using GetKnownFolderFn = HRESULT(WINAPI*)(const GUID&, DWORD, HANDLE, PWSTR*);
  using FreeFn = void(WINAPI*)(LPVOID);
  auto get_folder = reinterpret_cast<GetKnownFolderFn>(find_system_function(L"shell32.dll", "SHGetKnownFolderPath"));
  auto free_memory = reinterpret_cast<FreeFn>(find_system_function(L"ole32.dll", "CoTaskMemFree"));
  if (!get_folder || !free_memory) return std::nullopt;
  PWSTR folder = nullptr;
  const HRESULT hr = get_folder(id, flags, nullptr, &folder);
  std::optional<std::filesystem::path> result;
  if (SUCCEEDED(hr) && folder) result = std::filesystem::path(folder);
  free_memory(folder);
  return result;
}

}  // namespace base
