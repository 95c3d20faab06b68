// The per-user profile folders that hold the application's data on Windows
// are private to the user already; nothing here changes access rights.
#include "base/private_files.hpp"

namespace base {

void create_private_folders(const std::filesystem::path& folder) { std::filesystem::create_directories(folder); }

void make_folder_private(const std::filesystem::path&) noexcept {}

void prepare_private_file(const std::filesystem::path&) noexcept {}

}  // namespace base
