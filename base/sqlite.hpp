// An SQLite connection that closes on every way out, opened the one way
// this program opens its databases: the file's name through the UTF-8 seam,
// and a five-second wait for a lock another connection holds (the backend
// and a backup may meet on the same file).
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace base::sqlite {

inline constexpr int BUSY_TIMEOUT_MS = 5000;

struct Close {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, Close>;

struct Finalize {
  void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// The connection and SQLite's result code. On failure the connection may
// still be there (or null when memory ran out), for sqlite3_errmsg; it
// closes when the result goes.
struct Opened {
  Connection connection;
  int code = SQLITE_OK;
};

// Opens the database file with `flags` (SQLITE_OPEN_*).
Opened open(const std::filesystem::path& file, int flags);
// Opens a name SQLite reads itself: ":memory:" or a "file:" URI.
Opened open_name(const std::string& name, int flags);

// The first statement of `sql` on `db`, prepared with `flags`
// (SQLITE_PREPARE_*). Null on failure; sqlite3_errmsg(db) says why.
Statement prepare(sqlite3* db, std::string_view sql, unsigned flags = 0);

}  // namespace base::sqlite
