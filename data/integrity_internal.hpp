// The integrity module's declarations that only its own sources and its tests
// use: steps and texts the tests drive one by one. Not part of its interface.
#pragma once

#include "data/integrity.hpp"

namespace data {

namespace detail {
// The error for a check that could not run because of the disk that holds
// `data_dir` (full, or failing to read or write): the base StartupError,
// whose message names the disk and whose hint names the folder and never
// sends the user to a backup.
StartupError disk_error(base::StorageFault fault, const std::filesystem::path& data_dir, std::exception_ptr cause);

// The error for a check that was refused the files of the database in
// `data_dir`: the base StartupError, whose hint names the folder, the file
// when it is known, the cause and what to do, and never sends the user to a
// backup: the data are not known to be damaged.
StartupError access_error(base::AccessFault fault, const std::filesystem::path& data_dir,
                          const std::optional<std::filesystem::path>& file, std::exception_ptr cause);

// The hint: the backup folder on its own line, then what to do; or, without
// a folder, the fixed text.
std::string hint(const std::optional<std::filesystem::path>& backup_dir);
}  // namespace detail

}  // namespace data
