// Real SQLite databases for the tests and benchmarks: a sound one shaped like
// a school's records, and one with a page overwritten so that SQLite's own
// integrity check finds the damage.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "base/path_text.hpp"

namespace testsupport {

inline void sqlite_exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string text = error ? error : "sqlite error";
    sqlite3_free(error);
    throw std::runtime_error(text);
  }
}

// Opens (or creates) the database at `db`, runs `sql` and closes it again.
inline void sqlite_exec(const std::filesystem::path& db, const std::string& sql) {
  sqlite3* handle = nullptr;
  if (sqlite3_open(base::utf8_text(db).c_str(), &handle) != SQLITE_OK) {
    const std::string text = handle ? sqlite3_errmsg(handle) : "out of memory";
    sqlite3_close(handle);
    throw std::runtime_error("cannot open " + db.string() + ": " + text);
  }
  try {
    sqlite_exec(handle, sql);
  } catch (...) {
    sqlite3_close(handle);
    throw;
  }
  sqlite3_close(handle);
}

// Every row of `sql` read from `db`, columns joined with ",", rows run
// together: enough to compare a query's answer with the text expected.
inline std::string query_text(const std::filesystem::path& db, const std::string& sql) {
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(base::utf8_text(db).c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(handle);
    throw std::runtime_error("cannot open " + db.string());
  }
  std::string result;
  sqlite3_exec(
      handle, sql.c_str(),
      [](void* out, int columns, char** values, char**) {
        auto* text = static_cast<std::string*>(out);
        for (int i = 0; i < columns; ++i) *text += (text->empty() ? "" : ",") + std::string(values[i] ? values[i] : "");
        return 0;
      },
      &result, nullptr);
  sqlite3_close(handle);
  return result;
}

// A database in WAL mode: `checkpointed` rows of "ogrenci" in the main file,
// then `in_wal` rows committed one transaction each and left in the "-wal"
// file, as a process that was killed would leave them.
inline void make_wal_database(const std::filesystem::path& path, int checkpointed, int in_wal) {
  sqlite3* db = nullptr;
  if (sqlite3_open(base::utf8_text(path).c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot create " + path.string());
  }
  try {
    sqlite_exec(db,
                "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                "CREATE TABLE ogrenci(id INTEGER PRIMARY KEY, ad TEXT NOT NULL, not_metni TEXT);");
    for (int i = 0; i < checkpointed; ++i) {
      sqlite_exec(db, "INSERT INTO ogrenci(ad, not_metni) VALUES ('ogrenci " + std::to_string(i) + "', randomblob(200));");
    }
    sqlite_exec(db, "PRAGMA wal_checkpoint(TRUNCATE);");
    for (int i = 0; i < in_wal; ++i) {
      sqlite_exec(db, "BEGIN; INSERT INTO ogrenci(ad, not_metni) VALUES ('wal " + std::to_string(i) +
                          "', randomblob(200)); COMMIT;");
    }
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_close(db);
}

// A database with `students` students and a few incidents for each, with
// indexes, in the page size SQLite uses by default.
inline void make_school_database(const std::filesystem::path& path, int students) {
  sqlite3* db = nullptr;
  if (sqlite3_open(base::utf8_text(path).c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot create " + path.string());
  }
  try {
    sqlite_exec(db,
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
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
  sqlite3_close(db);
}

// Overwrites the root page of the table `table` with a byte pattern. SQLite
// still opens the file, and "PRAGMA integrity_check" reports the page.
inline void damage_table_page(const std::filesystem::path& path, const std::string& table) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(base::utf8_text(path).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + path.string());
  }
  sqlite3_stmt* statement = nullptr;
  long long root_page = 0, page_size = 0;
  sqlite3_prepare_v2(db, ("SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_schema WHERE name = '" + table + "'").c_str(), -1, &statement, nullptr);
  if (statement && sqlite3_step(statement) == SQLITE_ROW) {
    root_page = sqlite3_column_int64(statement, 0);
    page_size = sqlite3_column_int64(statement, 1);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  if (root_page < 2) throw std::runtime_error("no table " + table);
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp((root_page - 1) * page_size);
  const std::string pattern(static_cast<std::size_t>(page_size), '\xA5');
  file.write(pattern.data(), static_cast<std::streamsize>(pattern.size()));
  if (!file) throw std::runtime_error("cannot damage " + path.string());
}

}  // namespace testsupport
