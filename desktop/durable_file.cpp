#include <fstream>
#include <system_error>

#include "desktop/durable_file.hpp"

namespace desktop {

namespace fs = std::filesystem;

std::vector<std::uint8_t> read_file_bytes(const fs::path& path) {
  if (fs::is_directory(path)) {
    throw fs::filesystem_error("cannot read file", path, std::make_error_code(std::errc::is_a_directory));
  }
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    throw fs::filesystem_error("cannot open file", path,
                               std::make_error_code(fs::exists(path) ? std::errc::permission_denied
                                                                     : std::errc::no_such_file_or_directory));
  }
  const std::streamoff size = in.tellg();
  if (size < 0) throw fs::filesystem_error("cannot read file", path, std::make_error_code(std::errc::io_error));
  std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!data.empty() && !in.read(reinterpret_cast<char*>(data.data()), size)) {
    throw fs::filesystem_error("cannot read file", path, std::make_error_code(std::errc::io_error));
  }
  return data;
}

void write_file_synced(const fs::path& path, const void* data, std::size_t size) {
  write_file_synced(path, {std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size)});
}

}  // namespace desktop
