// The process's standard error stream, which a build for the windowing
// subsystem (or a process started with stderr closed) does not have.
#pragma once

#include <string_view>

namespace desktop {

// True when the process has a usable standard error stream.
bool has_stderr();

// Writes `text` to standard error and flushes. Returns false when there is no
// stream or the write or flush failed; never throws.
bool write_stderr(std::string_view text);

}  // namespace desktop
