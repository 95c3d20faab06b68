#include <cerrno>
#include <fstream>
#include <system_error>

#include "base/durable_file.hpp"

namespace base {

namespace fs = std::filesystem;

std::vector<std::uint8_t> read_file_bytes(const fs::path& path) {
  if (fs::is_directory(path)) {
    throw fs::filesystem_error("cannot read file", path, std::make_error_code(std::errc::is_a_directory));
  }
  // The stream opens through the C library, which leaves the system's reason
  // in errno: out of descriptors, a loop of links, a refused access are each
  // told as what they are.
  errno = 0;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    int error = errno;
    if (error == 0) {
      std::error_code ignored;
      error = fs::exists(path, ignored) ? EIO : ENOENT;
    }
    throw fs::filesystem_error("cannot open file", path, std::error_code(error, std::generic_category()));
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

namespace {

// Removes a file if it is there. A folder at that name is not ours to remove.
void remove_file_if_present(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) return;
  if (fs::is_directory(status)) {
    throw fs::filesystem_error("a folder stands at the temporary file's name", path,
                               std::make_error_code(std::errc::is_a_directory));
  }
  fs::remove(path);
}

}  // namespace

void write_file_atomically(const fs::path& target, std::initializer_list<std::span<const std::uint8_t>> pieces) {
  fs::path temporary = target;
  temporary += ".tmp";
  try {
    remove_file_if_present(temporary);
    write_file_synced(temporary, pieces);
    replace_file_synced(temporary, target);
  } catch (...) {
    // The first failure is the one that matters; a failed clean-up must
    // not hide it.
    try {
      remove_file_if_present(temporary);
    } catch (...) {
    }
    throw;
  }
}

void write_file_atomically(const fs::path& target, const void* data, std::size_t size) {
  write_file_atomically(target, {std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size)});
}

void write_file_synced(const fs::path& path, const void* data, std::size_t size) {
  write_file_synced(path, {std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size)});
}

}  // namespace base
