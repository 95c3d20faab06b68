#include "desktop/restore_tool.hpp"
#include "desktop/restore_tool_internal.hpp"

#include <string_view>
#include <system_error>

#include "base/path_text.hpp"
#include "data/paths.hpp"

namespace desktop {

namespace fs = std::filesystem;

namespace {

constexpr const char* TOOL_NAME = "orlavex-yedek";

// Letters, digits and the path's own separators pass a shell as they are;
// anything else (a space above all, as in "Öğretmen Adı") is quoted. Bytes
// of Turkish letters need no quoting.
bool needs_quotes(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == '/' || c == '\\' || c == ':';
    if (!plain) return true;
  }
  return false;
}

}  // namespace

std::string detail::restore_tool_command(const fs::path& program, bool installed) {
  if (!installed || program.empty()) return TOOL_NAME;
  // The tool's file name follows the program's own: "orlavex.exe" beside
  // "orlavex-yedek.exe", "orlavex" beside "orlavex-yedek".
  const fs::path tool = program.parent_path() / base::path_from_utf8(std::string(TOOL_NAME) + base::utf8_text(program.extension()));
  std::error_code ec;
  if (!fs::is_regular_file(tool, ec)) return TOOL_NAME;
  const std::string text = base::utf8_text(tool);
  return needs_quotes(text) ? "\"" + text + "\"" : text;
}

std::string detail::with_restore_tool_path(const std::string& message, const std::string& command) {
  const std::string quoted = std::string("'") + TOOL_NAME + " ";
  if (command == TOOL_NAME) return message;
  std::string result;
  std::size_t from = 0;
  for (std::size_t at = message.find(quoted); at != std::string::npos; at = message.find(quoted, from)) {
    result.append(message, from, at - from).append("'").append(command).append(" ");
    from = at + quoted.size();
  }
  return result.append(message, from, std::string::npos);
}

std::string with_restore_tool_path(const std::string& message) {
  return detail::with_restore_tool_path(message, restore_tool_command());
}

std::string restore_tool_command() { return detail::restore_tool_command(data::executable_path(), data::runs_packed()); }

}  // namespace desktop
