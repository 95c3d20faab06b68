// The bench of the WebView2 tests: a copy of the window plugin and the
// WebView2 stand-in (webview2_double.c) side by side in a temporary folder
// under a Turkish name, as in a bundle, and the stand-in's controls.
#pragma once

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/text_win.hpp"
#include "desktop/window_plugin_abi.h"

namespace wv2test {

namespace fs = std::filesystem;

inline fs::path executable_folder() {
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return fs::path(path).parent_path();
}

// The plugin's copy and the double, side by side as in a bundle. Loaded
// modules stay for the life of the process, so there is one such folder.
struct Bench {
  fs::path folder;
  int (*fail)(const char* step, long hr) = nullptr;
  void (*close_at_controller)(int on) = nullptr;
  void (*script)(const char* lines) = nullptr;
  const char* (*journal)() = nullptr;
  long (*live_objects)() = nullptr;
  long (*live_handlers)() = nullptr;
  void (*reset)() = nullptr;
  OxWindowRunFn run = nullptr;
};

template <typename Fn>
void find(HMODULE module, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
  if (!out) throw std::runtime_error(std::string("missing export ") + name);
}

inline Bench make_bench() {
  Bench bench;
  const fs::path build = executable_folder();
  std::random_device random;
  bench.folder = fs::temp_directory_path() / ("ox-wv2d-" + std::to_string(random())) / fs::path(L"Eklenti \u015eahin");
  fs::create_directories(bench.folder);
  fs::copy_file(build / "webview2-double" / "WebView2Loader.dll", bench.folder / "WebView2Loader.dll");
  fs::copy_file(build.parent_path().parent_path() / "plugins" / "orlavex-window-webview2.dll",
                bench.folder / "orlavex-window-webview2.dll");
  HMODULE double_module = ::LoadLibraryW((bench.folder / "WebView2Loader.dll").c_str());
  HMODULE plugin = ::LoadLibraryW((bench.folder / "orlavex-window-webview2.dll").c_str());
  if (!double_module || !plugin) throw std::runtime_error("the bench could not be loaded");
  find(double_module, "wv2d_fail", bench.fail);
  find(double_module, "wv2d_close_at_controller", bench.close_at_controller);
  find(double_module, "wv2d_script", bench.script);
  find(double_module, "wv2d_journal", bench.journal);
  find(double_module, "wv2d_live_objects", bench.live_objects);
  find(double_module, "wv2d_live_handlers", bench.live_handlers);
  find(double_module, "wv2d_reset", bench.reset);
  find(plugin, ORLAVEX_WINDOW_RUN_SYMBOL, bench.run);
  return bench;
}

inline Bench& bench() {
  static Bench made = make_bench();
  return made;
}

inline std::vector<std::string> journal_lines() {
  std::vector<std::string> lines;
  std::string text = bench().journal();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

inline std::vector<std::string> lines_starting(const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : journal_lines()) {
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

inline std::string known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::string result;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path)) && path) result = base::narrow(path);
  ::CoTaskMemFree(path);
  return result;
}

// The window the double was asked to host the web view in.
inline HWND host_window() {
  for (const std::string& line : lines_starting("create-controller parent=")) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::stoull(line.substr(25), nullptr, 16)));
  }
  return nullptr;
}

}  // namespace wv2test
