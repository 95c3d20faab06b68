// The documents module's declarations that only its own sources and its tests
// use: steps and texts the tests drive one by one. Not part of its interface.
#pragma once

#include "desktop/documents.hpp"

namespace desktop {

namespace detail {
// The Linux rule for the Documents folder, on any system: XDG_DOCUMENTS_DIR
// from `env`, else from $XDG_CONFIG_HOME/user-dirs.dirs (or
// ~/.config/user-dirs.dirs), else ~/Documents. Throws DocumentError when no
// home folder is known and one is needed.
std::filesystem::path xdg_documents_folder(const base::Environ* env);

// The XDG_DOCUMENTS_DIR of a user-dirs.dirs text, with a leading $HOME
// replaced by `home`; no value when the text names none or only a relative
// path.
std::optional<std::filesystem::path> user_dirs_documents(std::string_view text, const std::filesystem::path& home);

// Makes `file` exclusively: true when it was made, false when something
// already stands there. Throws std::system_error for any other failure.
bool create_new_file(const std::filesystem::path& file);
}  // namespace detail

}  // namespace desktop
