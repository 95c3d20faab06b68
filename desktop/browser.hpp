// Handing an address to the user's default browser.
#pragma once

#include <string>

namespace desktop {

// Opens `url` in the user's default browser without waiting for it: on
// Linux "xdg-open" with the address as its own argument (no shell reads
// it), on Windows the shell's "open" verb. Throws std::system_error when it
// cannot be started.
void open_in_browser(const std::string& url);

}  // namespace desktop
