// SQLite connections of the framework. Every connection waits up to five
// seconds for a lock, enforces foreign keys and, when it may write, puts the
// database into WAL mode so that readers never wait for the writer.
//
// Connections are pooled per database alias: a worker thread borrows one
// for a request and gives it back. The pool is thread-safe.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace framework {

class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Connection {
 public:
  // Opens (read-write: creating) the file. Throws DatabaseError.
  explicit Connection(const std::filesystem::path& file, bool read_only = false);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* handle() const { return db_; }
  // Runs one or more statements without results. Throws DatabaseError.
  void execute(const std::string& sql);
  // The first column of the first row as text, or no value for no rows.
  // The statement is prepared once and kept for the next call with the same
  // text: for a small query on a pooled connection SQLite's parser costs as
  // much as the query itself.
  std::optional<std::string> scalar(std::string_view sql);

 private:
  sqlite3_stmt* prepared(std::string_view sql);
  void finalize_statements();

  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
};

// A connection borrowed from the pool of `alias`; returned on destruction.
class PooledConnection {
 public:
  PooledConnection(std::string alias, std::unique_ptr<Connection> connection);
  ~PooledConnection();
  PooledConnection(const PooledConnection&) = delete;
  PooledConnection& operator=(const PooledConnection&) = delete;
  Connection& operator*() { return *connection_; }
  Connection* operator->() { return connection_.get(); }

 private:
  std::string alias_;
  std::unique_ptr<Connection> connection_;
};

// Borrows a connection to the settings' database `alias` ("default").
// Throws ImproperlyConfigured for an unknown alias, DatabaseError when the
// file cannot be opened.
PooledConnection connection(const std::string& alias = "default");

// Closes every idle pooled connection (e.g. before the file is replaced).
void close_all_connections();

}  // namespace framework
