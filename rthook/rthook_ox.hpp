// The bundle environment hook: the first thing the process does.
//
// Every library that reads the variables set here (the PDF renderer, the
// fontconfig it uses, the records backend) must only be loaded afterwards,
// which is why `setup` is the first statement of main(). It prepares:
//   - OX_FRONTEND_DIR, the compiled front end, on every platform;
//   - on Windows, the renderer plugin's library folders (OX_PDF_DLL_DIRS);
//   - on Windows, a fontconfig configuration limited to the shipped fonts.
// Nothing here stops the program: problems become warnings collected in
// OX_RTHOOK_UYARI, which the launch logs once the log exists.
//
// Only `setup` looks at the platform. The single steps use the running
// system's native path form, list separator and line end, but take the last
// two as arguments so that the Windows behaviour can be exercised anywhere.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace rthook_ox {

// The running system's path-list separator (";" on Windows, ":" elsewhere)
// and text line end (CR LF on Windows, LF elsewhere).
std::string_view native_list_separator();
std::string_view native_line_end();

inline constexpr const char* ENV_WARNING = "OX_RTHOOK_UYARI";
inline constexpr const char* ENV_FRONTEND_DIR = "OX_FRONTEND_DIR";
// The folders from which the PDF plugin's loader lets Windows resolve the
// plugin's own DLLs (the WebView2 loader beside it), ";"-separated.
inline constexpr const char* ENV_RENDERER_DLL = "OX_PDF_DLL_DIRS";
// Runs every step for the running platform. Never throws.
void setup() noexcept;

// Sets OX_FRONTEND_DIR to root/frontend/dist when that folder exists and the
// variable is absent; warns when the folder is missing.
void announce_frontend_dir(const std::filesystem::path& root);

// Sets OX_PDF_DLL_DIRS, unless present, to those of root and root/dll that
// are folders, joined by `list_separator`.
void announce_renderer_dll_dirs(const std::filesystem::path& root,
                                std::string_view list_separator = native_list_separator());

// Fills root/fonts.conf.tmpl into cache_root/fonts.conf (with `line_end`
// line ends) and points FONTCONFIG_FILE and FONTCONFIG_PATH at it. Returns
// the written file, or no value after raising a warning.
std::optional<std::filesystem::path> setup_fontconfig(const std::filesystem::path& root,
                                                      const std::filesystem::path& cache_root,
                                                      std::string_view line_end = native_line_end());

// The pieces below are exposed for tests and the fuzz target.

// Why `bytes` is not valid UTF-8 (in Turkish, with the byte's position), or
// no value when it is.
std::optional<std::string> utf8_problem(std::string_view bytes);

}  // namespace rthook_ox
