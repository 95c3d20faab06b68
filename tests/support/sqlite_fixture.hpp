// Real SQLite databases for the tests and benchmarks: a sound one shaped like
// a school's records, and one with a page overwritten so that SQLite's own
// integrity check finds the damage. Handles and statements are base::sqlite's,
// so each closes on every way out.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "base/path_text.hpp"
#include "base/sqlite.hpp"

namespace testsupport {

inline void sqlite_exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string text = error ? error : "sqlite error";
    sqlite3_free(error);
    throw std::runtime_error(text);
  }
}

// The database at `path` opened with `flags`; throws naming the file.
inline base::sqlite::Connection sqlite_open(const std::filesystem::path& path,
                                            int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
  base::sqlite::Opened opened = base::sqlite::open(path, flags);
  if (opened.code != SQLITE_OK) {
    const std::string text = opened.connection ? sqlite3_errmsg(opened.connection.get()) : "out of memory";
    throw std::runtime_error("cannot open " + base::utf8_text(path) + ": " + text);
  }
  return std::move(opened.connection);
}

// Opens (or creates) the database at `db`, runs `sql` and closes it again.
inline void sqlite_exec(const std::filesystem::path& db, const std::string& sql) {
  sqlite_exec(sqlite_open(db).get(), sql);
}

// Every row of `sql` read from `db`, columns joined with ",", rows run
// together: enough to compare a query's answer with the text expected.
inline std::string query_text(const std::filesystem::path& db, const std::string& sql) {
  const base::sqlite::Connection handle = sqlite_open(db, SQLITE_OPEN_READONLY);
  std::string result;
  sqlite3_exec(
      handle.get(), sql.c_str(),
      [](void* out, int columns, char** values, char**) {
        auto* text = static_cast<std::string*>(out);
        for (int i = 0; i < columns; ++i) *text += (text->empty() ? "" : ",") + std::string(values[i] ? values[i] : "");
        return 0;
      },
      &result, nullptr);
  return result;
}

// A database in WAL mode: `checkpointed` rows of "ogrenci" in the main file,
// then `in_wal` rows committed one transaction each and left in the "-wal"
// file, as a process that was killed would leave them.
inline void make_wal_database(const std::filesystem::path& path, int checkpointed, int in_wal) {
  const base::sqlite::Connection db = sqlite_open(path);
  sqlite_exec(db.get(),
              "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
              "CREATE TABLE ogrenci(id INTEGER PRIMARY KEY, ad TEXT NOT NULL, not_metni TEXT);");
  for (int i = 0; i < checkpointed; ++i) {
    sqlite_exec(db.get(), "INSERT INTO ogrenci(ad, not_metni) VALUES ('ogrenci " + std::to_string(i) + "', randomblob(200));");
  }
  sqlite_exec(db.get(), "PRAGMA wal_checkpoint(TRUNCATE);");
  for (int i = 0; i < in_wal; ++i) {
    sqlite_exec(db.get(), "BEGIN; INSERT INTO ogrenci(ad, not_metni) VALUES ('wal " + std::to_string(i) +
                              "', randomblob(200)); COMMIT;");
  }
  // Closing must leave the log as it is.
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

// A database with `students` students and a few incidents for each, with
// indexes, in the page size SQLite uses by default.
inline void make_school_database(const std::filesystem::path& path, int students) {
  sqlite_exec(path,
              "CREATE TABLE student(id INTEGER PRIMARY KEY, full_name TEXT NOT NULL, class_name TEXT);"
              "CREATE TABLE incident(id INTEGER PRIMARY KEY, student_id INTEGER REFERENCES student(id),"
              " happened_on TEXT, description TEXT);"
              "CREATE INDEX student_name ON student(full_name);"
              "CREATE INDEX incident_student ON incident(student_id);"
              "BEGIN;"
              "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                  std::to_string(students) +
                  ") INSERT INTO student SELECT x, 'Öğrenci ' || x, (x % 12 + 1) || '-' || char(65 + x % 4) FROM n;"
                  "INSERT INTO incident(student_id, happened_on, description)"
                  " SELECT id, '2025-03-0' || (id % 9 + 1), 'Derse geç kalma; veli ile görüşüldü. ' || full_name"
                  " FROM student, (SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3);"
                  "COMMIT;");
}

// Overwrites the root page of the table `table` with a byte pattern. SQLite
// still opens the file, and "PRAGMA integrity_check" reports the page.
inline void damage_table_page(const std::filesystem::path& path, const std::string& table) {
  long long root_page = 0, page_size = 0;
  {
    const base::sqlite::Connection db = sqlite_open(path, SQLITE_OPEN_READONLY);
    const base::sqlite::Statement statement = base::sqlite::prepare(
        db.get(), "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_schema WHERE name = '" +
                      table + "'");
    if (statement && sqlite3_step(statement.get()) == SQLITE_ROW) {
      root_page = sqlite3_column_int64(statement.get(), 0);
      page_size = sqlite3_column_int64(statement.get(), 1);
    }
  }
  if (root_page < 2) throw std::runtime_error("no table " + table);
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp((root_page - 1) * page_size);
  const std::string pattern(static_cast<std::size_t>(page_size), '\xA5');
  file.write(pattern.data(), static_cast<std::streamsize>(pattern.size()));
  if (!file) throw std::runtime_error("cannot damage " + path.string());
}

}  // namespace testsupport
