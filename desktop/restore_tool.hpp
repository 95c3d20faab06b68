// How the launcher's messages name the restore tool. A user who meets a
// damaged database is sent to a console, where the bare name is found only
// when the program's folder is on the search path, which a per-user Windows
// installation never is. So an installed tool is named by its full path.
#pragma once

#include <filesystem>
#include <string>

namespace desktop {

// The restore tool's command as a message writes it: the full path of the
// tool beside the running program when this is an installation (the bundle
// marker is there) and the tool is in it, else the bare "orlavex-yedek".
// A path a shell would split is put in double quotes.
std::string restore_tool_command();

// `message` with each command of the restore tool it quotes
// ('orlavex-yedek ...') naming the tool as restore_tool_command() does. The
// messages themselves name the tool alone: where it lies is known only to
// the running program, at the moment it shows them.
std::string with_restore_tool_path(const std::string& message);

}  // namespace desktop
