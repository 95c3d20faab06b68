#include "backend/framework/db.hpp"

#include <map>
#include <mutex>
#include <vector>

#include <sqlite3.h>

#include "backend/framework/settings.hpp"
#include "base/path_text.hpp"
#include "base/private_files.hpp"
#include "base/sqlite.hpp"

namespace framework {

namespace {

constexpr std::size_t MAX_IDLE_PER_ALIAS = 8;
// Queries built from values would each add a statement; past this many the
// kept ones are dropped and the cache starts again.
constexpr std::size_t MAX_KEPT_STATEMENTS = 32;

std::string message_of(sqlite3* db, const std::string& what) {
  return what + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
}

struct Pool {
  std::mutex mutex;
  std::map<std::string, std::vector<std::unique_ptr<Connection>>> idle;
};

Pool& pool() {
  static Pool instance;
  return instance;
}

}  // namespace

Connection::Connection(const std::filesystem::path& file, bool read_only) {
  const int flags = read_only ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // SQLite makes a new database file with the umask's mode, usually readable
  // by every account, and gives its -wal, -shm and -journal files the mode of
  // the database file. An empty private file is a new database to SQLite.
  if (!read_only && file != ":memory:") base::prepare_private_file(file);
  base::sqlite::Opened opened = base::sqlite::open(file, flags | SQLITE_OPEN_NOMUTEX);
  if (opened.code != SQLITE_OK) {
    throw DatabaseError(message_of(opened.connection.get(), "cannot open database " + base::utf8_text(file.filename())));
  }
  db_ = opened.connection.release();
  try {
    execute("PRAGMA foreign_keys = ON");
    if (!read_only) execute("PRAGMA journal_mode = WAL");
  } catch (...) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

Connection::~Connection() {
  finalize_statements();  // an open statement would keep the database open
  if (db_) sqlite3_close(db_);
}

void Connection::finalize_statements() {
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  statements_.clear();
}

sqlite3_stmt* Connection::prepared(std::string_view sql) {
  if (auto it = statements_.find(sql); it != statements_.end()) return it->second;
  if (statements_.size() >= MAX_KEPT_STATEMENTS) finalize_statements();
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                         nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    throw DatabaseError(message_of(db_, "query failed"));
  }
  statements_.emplace(std::string(sql), statement);
  return statement;
}

void Connection::execute(const std::string& sql) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    throw DatabaseError(message);
  }
}

std::optional<std::string> Connection::scalar(std::string_view sql) {
  sqlite3_stmt* statement = prepared(sql);
  std::optional<std::string> result;
  const int rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    result = text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
  }
  // Reset at once, whatever the outcome: a statement left mid-way would hold
  // its read transaction open while the connection sits in the pool.
  sqlite3_reset(statement);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw DatabaseError(message_of(db_, "query failed"));
  return result;
}

PooledConnection::PooledConnection(std::string alias, std::unique_ptr<Connection> connection)
    : alias_(std::move(alias)), connection_(std::move(connection)) {}

PooledConnection::~PooledConnection() {
  if (!connection_) return;
  std::lock_guard lock(pool().mutex);
  auto& idle = pool().idle[alias_];
  if (idle.size() < MAX_IDLE_PER_ALIAS) idle.push_back(std::move(connection_));
}

PooledConnection connection(const std::string& alias) {
  {
    std::lock_guard lock(pool().mutex);
    auto& idle = pool().idle[alias];
    if (!idle.empty()) {
      std::unique_ptr<Connection> reused = std::move(idle.back());
      idle.pop_back();
      return PooledConnection(alias, std::move(reused));
    }
  }
  const auto& databases = settings().databases;
  auto it = databases.find(alias);
  if (it == databases.end()) throw ImproperlyConfigured("unknown database \"" + alias + "\"");
  return PooledConnection(alias, std::make_unique<Connection>(it->second.file));
}

void close_all_connections() {
  std::lock_guard lock(pool().mutex);
  pool().idle.clear();
}

}  // namespace framework
