// Handing an address to the user's default browser, and a file to the
// program the user opens such files with.
#pragma once

#include <filesystem>
#include <string>

namespace desktop {

// Opens `url` in the user's default browser without waiting for it: on
// Linux "xdg-open" with the address as its own argument (no shell reads
// it), on Windows the shell's "open" verb. Throws std::system_error when it
// cannot be started.
void open_in_browser(const std::string& url);

// Opens `file` with the user's default program for its kind (a PDF viewer
// for a PDF) without waiting for it, the same way. Throws std::system_error
// when it cannot be started.
void open_with_default_program(const std::filesystem::path& file);

}  // namespace desktop
