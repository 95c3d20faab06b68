// The database integrity check that runs at every launch before anything
// else touches the database. A damaged database never gets a window: working
// on would spread the damage, and rotation would age out the sound backups
// the user still holds. The launch stops and points to the last backup.
//
// The bounded "PRAGMA integrity_check(1)" stops at the first problem, so the
// check costs little on a school's small database.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace desktop {

inline constexpr const char* INTEGRITY_LOGGER_NAME = "orlavex.integrity";

namespace integrity {
inline constexpr const char* _MESSAGE = "Veri dosyası bozuk görünüyor; program veriyi korumak için açılmadı.";
}  // namespace integrity

// A failure that SQLite reported, kept as the cause of a DatabaseCorruptError.
class SqliteError : public std::runtime_error {
 public:
  SqliteError(int code, const std::string& detail);
  int code() const noexcept { return _code; }
  // The primary result code's name, e.g. "SQLITE_NOTADB".
  std::string code_name() const;

 private:
  int _code;
};

// The name of SQLite's primary result code of `code` ("SQLITE_CORRUPT"), or
// "SQLITE_ERROR_<n>" for a code this build does not know.
std::string sqlite_code_name(int code);

// The hint: the backup folder on its own line, then what to do; or, without
// a folder, the fixed text.
std::string _hint(const std::optional<std::filesystem::path>& backup_dir);

// Returns when no file stands at `db_path` (nothing is created) or when the
// database passes "PRAGMA integrity_check(1)". Opens read-write without
// creating, waits up to 5 s for a busy database and closes the connection
// on every outcome. Throws DatabaseCorruptError (with the SqliteError as
// cause when SQLite failed to open or check). Running out of memory throws
// std::bad_alloc; a failure to look at the path throws
// std::filesystem::filesystem_error.
void check_database_integrity(const std::filesystem::path& db_path,
                              const std::optional<std::filesystem::path>& backup_dir = std::nullopt);

}  // namespace desktop
