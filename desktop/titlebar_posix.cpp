// Outside Windows there is no DWM, no application identity and no Win32
// icon: each call fails as "not supported", which the callers turn into a
// warning and a false answer.
#include <system_error>

#include "desktop/titlebar.hpp"
#include "desktop/titlebar_internal.hpp"

namespace desktop {

namespace {

[[noreturn]] void not_supported(const char* what) {
  throw std::system_error(std::make_error_code(std::errc::function_not_supported), what);
}

}  // namespace

long detail::dwm_set_titlebar(std::int64_t, std::uint32_t, bool) { not_supported("DwmSetWindowAttribute"); }

long detail::set_app_user_model_id(const std::string&) { not_supported("SetCurrentProcessExplicitAppUserModelID"); }

WindowIcon detail::load_icon_file(const std::filesystem::path&) { not_supported("LoadImageW"); }

void assign_window_icon(std::int64_t, const WindowIcon&) { not_supported("SendMessageW"); }

}  // namespace desktop
