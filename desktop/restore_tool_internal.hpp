// The restore tool module's steps that only its own source and its tests
// use. Not part of its interface.
#pragma once

#include <filesystem>
#include <string>

#include "desktop/restore_tool.hpp"

namespace desktop {

namespace detail {
// The same for the program `program` (its folder, its ".exe" or none).
std::string restore_tool_command(const std::filesystem::path& program, bool installed);
std::string with_restore_tool_path(const std::string& message, const std::string& command);
}  // namespace detail

}  // namespace desktop
