#include <windows.h>

#include "base/environ.hpp"
#include "base/path_text.hpp"
#include "base/text_win.hpp"
#include "desktop/plugin_library.hpp"
#include "desktop/plugin_library_internal.hpp"

namespace desktop {

namespace fs = std::filesystem;

namespace {

std::string last_error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n && buffer ? std::wstring(buffer, n) : L"";
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  return text.empty() ? "hata " + std::to_string(code) : base::narrow(text);
}

}  // namespace

// A plugin's own DLLs (the WebView2 loader of both Windows plugins) lie in
// the install folder's root and its "dll" folder. Windows searches the plugin's
// own folder and the system folders only, so the folders announced in the
// variable are added to the search before the plugin is loaded.
//
// The messages carry the path as UTF-8: path::string() follows the code page
// and fails on a folder name with letters outside it.
PluginHandle detail::load_plugin_file(const std::string& name, const fs::path& file, const std::string& dll_dirs_variable) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    throw PluginLoadError("'" + name + "' eklentisi bulunamadı: " + base::utf8_text(file) +
                          ". Kurulum eksik olabilir; programı yeniden kurun.");
  }
  if (!dll_dirs_variable.empty()) {
    if (auto value = base::env_get(nullptr, dll_dirs_variable)) {
      for (const fs::path& dir : detail::dll_dirs(*value)) {
        // A folder that cannot be added only narrows the search; the load
        // below reports what is then missing.
        ::AddDllDirectory(dir.c_str());
      }
    }
  }
  HMODULE handle = ::LoadLibraryExW(file.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (!handle) {
    throw PluginLoadError("'" + name + "' eklentisi yüklenemedi: " + base::utf8_text(file) + " (" +
                          last_error_text(::GetLastError()) + ")");
  }
  return PluginHandle{reinterpret_cast<void*>(handle), file};
}

void* plugin_symbol(const PluginHandle& plugin, const char* symbol) {
  FARPROC address = ::GetProcAddress(reinterpret_cast<HMODULE>(plugin.native), symbol);
  if (!address) {
    throw PluginLoadError("Eklentide '" + std::string(symbol) + "' bulunamadı: " + base::utf8_text(plugin.file) +
                          ". Eklenti programla aynı sürümden değil.");
  }
  return reinterpret_cast<void*>(address);
}

}  // namespace desktop
