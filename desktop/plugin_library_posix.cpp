#include <dlfcn.h>

#include "desktop/plugin_library.hpp"
#include "desktop/plugin_library_internal.hpp"

namespace desktop {

namespace fs = std::filesystem;

// The dynamic loader finds a plugin's dependencies through the system's
// library path and the plugin's own run path, so the folder variable is
// needed on Windows only.
PluginHandle detail::load_plugin_file(const std::string& name, const fs::path& file,
                               const std::string& /*dll_dirs_variable*/) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    throw PluginLoadError("'" + name + "' eklentisi bulunamadı: " + file.string() +
                          ". Kurulum eksik olabilir; programı yeniden kurun.");
  }
  ::dlerror();
  // RTLD_NOW: a library the plugin needs that is missing shows here, as a
  // load failure, rather than later as a crash inside the plugin.
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    throw PluginLoadError("'" + name + "' eklentisi yüklenemedi: " + file.string() + " (" +
                          (reason ? reason : "bilinmeyen neden") + ")");
  }
  return PluginHandle{handle, file};
}

void* plugin_symbol(const PluginHandle& plugin, const char* symbol) {
  ::dlerror();
  void* address = ::dlsym(plugin.native, symbol);
  if (!address) {
    throw PluginLoadError("Eklentide '" + std::string(symbol) + "' bulunamadı: " + plugin.file.string() +
                          ". Eklenti programla aynı sürümden değil.");
  }
  return address;
}

}  // namespace desktop
