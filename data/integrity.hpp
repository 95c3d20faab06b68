// The database integrity check that runs at every launch before anything
// else touches the database. A damaged database never gets a window: working
// on would spread the damage, and rotation would age out the sound backups
// the user still holds. The launch stops and points to the last backup.
// A check that cannot run because the disk is full or fails, or because the
// files may not be opened, says nothing about the data: it stops the launch
// too, but names the disk or the file and never points to a backup, which
// would put older data over sound data.
//
// The bounded "PRAGMA integrity_check(1)" stops at the first problem, so the
// check costs little on a school's small database.
#pragma once

#include <exception>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/durable_file.hpp"
#include "data/errors.hpp"

struct sqlite3;

namespace data {

inline constexpr const char* INTEGRITY_LOGGER_NAME = "orlavex.integrity";

// A failure that SQLite reported, kept as the cause of a DatabaseCorruptError.
class SqliteError : public std::runtime_error {
 public:
  SqliteError(int code, const std::string& detail, int system_error = 0);
  int code() const noexcept { return _code; }
  // The system's error number of the last system call SQLite saw fail
  // (errno; GetLastError() on Windows), or 0.
  int system_error() const noexcept { return _system_error; }
  // The primary result code's name, e.g. "SQLITE_NOTADB".
  std::string code_name() const;

 private:
  int _code;
  int _system_error;
};

// The first row of SQLite's bounded integrity check, "PRAGMA
// integrity_check(1)", on the open database `db`: "ok" when it is sound,
// else the first problem found. The one check that the launch and the
// restore tool (on a backup's image) both run. Throws SqliteError when the
// check cannot run, std::bad_alloc when SQLite runs out of memory.
std::string integrity_check_result(sqlite3* db);

// The name of SQLite's primary result code of `code` ("SQLITE_CORRUPT"), or
// "SQLITE_ERROR_<n>" for a code this build does not know.
std::string sqlite_code_name(int code);

// Returns when a file stands at `db_path`, or when none of `traces` (the
// files a used installation always has: the version stamp, the security
// file) exists: a fresh installation starts quietly. Otherwise the database
// went missing where data were: a new empty one would take its place, and
// its daily backups would age the backups of the real data out of rotation
// on the very days they are needed. Throws DatabaseMissingError, whose hint
// names the folders and the restore tool; changes nothing.
// std::filesystem::filesystem_error when a path cannot be looked at.
void ensure_database_present(const std::filesystem::path& db_path, std::initializer_list<std::filesystem::path> traces,
                             const std::filesystem::path& backup_dir);

// Returns when no file stands at `db_path` (nothing is created) or when the
// database passes "PRAGMA integrity_check(1)". Opens read-write without
// creating, waits up to 5 s for a busy database and closes the connection
// on every outcome. Throws DatabaseCorruptError (with the SqliteError as
// cause when SQLite failed to open or check), except when SQLite could not
// open or check for want of disk space or because of an input/output
// failure: then the StartupError of disk_error; and when the files could not
// be used for want of rights, a read-only file system or another program
// holding them: then the StartupError of access_error; both with the
// SqliteError as cause. Running out of memory throws
// std::bad_alloc; a failure to look at the path throws
// std::filesystem::filesystem_error.
void check_database_integrity(const std::filesystem::path& db_path,
                              const std::optional<std::filesystem::path>& backup_dir = std::nullopt);

}  // namespace data
