#include "desktop/dialogs.hpp"

#include "desktop/dialogs_internal.hpp"

namespace desktop {

// There is no user32 here; callers fall back to the dialog programs.
void* detail::find_message_box_w() noexcept { return nullptr; }

bool detail::show_windows_message_box(const std::string&, const std::string&) noexcept { return false; }

}  // namespace desktop
