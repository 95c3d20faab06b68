// The normal launch: the ordered startup sequence that makes the data safe
// before any window opens, serves the backend and shows the window.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/paths.hpp"
#include "desktop/command_line.hpp"

namespace desktop {

inline constexpr const char* ENV_RTHOOK_WARNING = "OX_RTHOOK_UYARI";

// The normal launch. Returns the exit status: 0, a startup error's code, or 1.
// Failures before the lock (folders, log, version) are not handled here and
// reach the caller.
int run(std::optional<std::vector<std::string>> args = std::nullopt);

// What every entry does around its launch: returns `launch`'s status, and
// turns a failure it lets out (one before the lock is taken, which has no
// dialog) into its description on standard error and status 1. A windowed
// program without a console drops the line.
int run_entry(const std::function<int()>& launch) noexcept;

// Version gate, integrity check, backups, migrations and the version stamp.
// Every failure passes to the caller.
void prepare_data(const data::AppPaths& paths, const std::string& version);

// Builds and starts the server, checks its health and, unless `autotest`,
// opens the window until the user closes it. Returns 0; the server is
// stopped on every way out.
int serve(const data::AppPaths& paths, const std::string& token, bool autotest);

}  // namespace desktop
