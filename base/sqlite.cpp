#include "base/sqlite.hpp"

#include "base/path_text.hpp"

namespace base::sqlite {

Opened open_name(const std::string& name, int flags) {
  sqlite3* raw = nullptr;
  const int code = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
  Opened opened{Connection(raw), code};
  if (code == SQLITE_OK) sqlite3_busy_timeout(raw, BUSY_TIMEOUT_MS);
  return opened;
}

Opened open(const std::filesystem::path& file, int flags) { return open_name(utf8_text(file), flags); }

Statement prepare(sqlite3* db, std::string_view sql, unsigned flags) {
  sqlite3_stmt* raw = nullptr;
  const int code = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &raw, nullptr);
  Statement statement(raw);
  if (code != SQLITE_OK) statement.reset();
  return statement;
}

}  // namespace base::sqlite
