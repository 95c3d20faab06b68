// Links the SQLite connection with only base below it, and asks an
// in-memory database a question.
#include <cstdio>

#include "base/sqlite.hpp"

int main() {
  const base::sqlite::Opened opened = base::sqlite::open_name(":memory:", SQLITE_OPEN_READWRITE);
  if (opened.code == SQLITE_OK &&
      sqlite3_exec(opened.connection.get(), "CREATE TABLE t (x)", nullptr, nullptr, nullptr) == SQLITE_OK) {
    return 0;
  }
  std::fprintf(stderr, "base_sqlite: the in-memory database refused a table\n");
  return 1;
}
