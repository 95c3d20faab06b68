// The process's standard error stream, which a build for the windowing
// subsystem does not have. A POSIX process started with it closed gets the
// null device at the start of main (open_missing_standard_streams).
#pragma once

#include <string_view>

namespace base {

// Points each closed standard descriptor (input, output, error) at the null
// device, so that no file the process opens later lands on one of those
// numbers: a log opened as descriptor 2 would take every echo and every
// child's diagnostics. Call first thing in main, before any file is opened.
// Does nothing where the system keeps no such numbers free.
void open_missing_standard_streams() noexcept;

// True when the process has a usable standard error stream.
bool has_stderr();

// Writes `text` to standard error and flushes. Returns false when there is no
// stream or the write or flush failed; never throws.
bool write_stderr(std::string_view text);

}  // namespace base
