// The titlebar module's declarations that only its own sources and its tests
// use: steps and texts the tests drive one by one. Not part of its interface.
#pragma once

#include "desktop/titlebar.hpp"

namespace desktop {

namespace detail {
// The window handle of the toolkit window as an integer, or no value when it
// has no native window or handle, or the handle is not a number.
std::optional<std::int64_t> native_window_handle(ToolkitWindow& window);

// DwmSetWindowAttribute(hwnd, attribute, &BOOL(dark), 4). Throws
// std::system_error where the function cannot be reached.
long dwm_set_titlebar(std::int64_t hwnd, std::uint32_t attribute, bool dark);

// SetCurrentProcessExplicitAppUserModelID(L"Orlavex.Desktop"). Throws
// std::system_error where the function cannot be reached.
long set_app_user_model_id(const std::string& app_id);

// The system's icon loader: the icon file read by the Win32 API (both the
// large and the small size). Throws std::system_error where that fails or
// cannot be reached.
WindowIcon load_icon_file(const std::filesystem::path& path);
}  // namespace detail

}  // namespace desktop
