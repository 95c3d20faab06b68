// The records' one data-access layer: statements over a pooled connection
// (prepared once per connection and kept there, reset on every way out),
// write transactions, the sealing of personal fields, and the API's refusals.
//
// Writes: one process-wide writer at a time (WriteTransaction holds a mutex
// and SQLite's write lock), so the in-memory student index is updated in the
// order the writes commit.
//
// Errors: statements raise framework::DatabaseError; field sealing raises the
// crypto module's errors; the domain raises ApiError for answers the client
// should see.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/framework/db.hpp"
#include "backend/records/calendar.hpp"
#include "base/sqlite.hpp"

namespace records {

using Json = nlohmann::ordered_json;

// An answer in the API's error shape: {"code","message","fields"} plus any
// `extra` members (e.g. "satir_hatalari").
class ApiError : public std::runtime_error {
 public:
  ApiError(int status, std::string code, const std::string& message, Json fields = Json::object(),
           Json extra = Json::object())
      : std::runtime_error(message), status(status), code(std::move(code)), fields(std::move(fields)),
        extra(std::move(extra)) {}
  int status;
  std::string code;
  Json fields;
  Json extra;
};

ApiError not_found(const std::string& what);
ApiError stale_version();
ApiError wrong_stage(const std::string& message);

class Statement {
 public:
  Statement(framework::Connection& connection, std::string_view sql);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Statement& bind(int index, const std::string& value);
  Statement& bind(int index, const char* value) { return bind(index, std::string(value)); }
  Statement& bind(int index, const std::optional<std::string>& value);
  Statement& bind(int index, const std::optional<std::int64_t>& value);
  Statement& bind(int index, std::nullopt_t);
  // True while there is a row; raises DatabaseError on failure.
  bool step();
  void run() { while (step()) {} }

  bool is_null(int column) const;
  std::string text(int column) const;  // "" for NULL
  std::optional<std::string> optional_text(int column) const;
  std::int64_t integer(int column) const;
  std::optional<std::int64_t> optional_integer(int column) const;

 private:
  sqlite3* db_;
  framework::KeptStatement statement_;
};

// A borrowed connection with the statements of the records.
class Db {
 public:
  Db() : connection_(framework::connection("default")) {}
  template <typename... Args>
  Statement query(std::string_view sql, const Args&... args) {
    Statement statement(*connection_, sql);
    int index = 0;
    (statement.bind(++index, args), ...);
    return statement;
  }
  template <typename... Args>
  void run(std::string_view sql, const Args&... args) {
    query(sql, args...).run();
  }
  std::int64_t last_id() const;
  int changes() const;
  sqlite3* handle() const { return connection_->handle(); }
  // The database file this connection works on (for the student index).
  std::string file_name() const;

 private:
  mutable framework::PooledConnection connection_;
};

// BEGIN IMMEDIATE on construction; rolled back unless commit() ran.
class WriteTransaction {
 public:
  explicit WriteTransaction(Db& db);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  void commit();

 private:
  std::unique_lock<std::mutex> lock_;
  Db& db_;
  bool done_ = false;
};

// Inside a write transaction: raises 404 when `table` has no row `id` and
// 409 when its surum is not `surum`. The table name is one of ours, never
// the client's.
void check_version(Db& db, const char* table, std::int64_t id, std::int64_t surum);

// Personal fields: the stored token of a text and the text back.
std::string seal(const std::string& text);
std::optional<std::string> seal(const std::optional<std::string>& text);
std::string unseal(const std::optional<std::string>& token);
std::optional<std::string> unseal_optional(const std::optional<std::string>& token);

// The change log: one row per write (who is the program's single user; when,
// which record, which fields and, for corrections, the reason).
void log_change(Db& db, const std::string& table, std::int64_t id, const std::string& action,
                const std::vector<std::string>& fields, const std::optional<std::string>& reason = std::nullopt);
// The same for an edit: the fields are the members of `old_values`, each
// holding the value the edit replaced. They are sealed together, since an
// old value may be as personal as the field it came from.
void log_edit(Db& db, const std::string& table, std::int64_t id, const std::string& action, const Json& old_values,
              const std::optional<std::string>& reason = std::nullopt);

// How many Unicode characters a text holds (a byte that is not UTF-8 counts
// as one): the measure of every length limit the API states.
std::size_t character_count(std::string_view text);

// Reading a JSON body member by member. Each refusal is kept under its field
// name; finish() raises 400 "gecersiz" naming every bad field.
class Input {
 public:
  explicit Input(const std::string& body);
  explicit Input(Json body) : body_(std::move(body)) {}
  const Json& body() const { return body_; }
  // A member with a value other than null.
  bool has(const char* name) const;
  // A member at all, null included.
  bool present(const char* name) const;
  // Trimmed text of one line; required ones may not be empty. Refused:
  // more than `max_chars` Unicode characters, text that is not UTF-8, the
  // control characters (C0 but tab and line feed, DEL, C1), the
  // bidirectional embeddings, overrides and isolates (U+202A to U+202E,
  // U+2066 to U+2069), and tab and line feed.
  std::string text(const char* name, bool required, std::size_t max_chars = 200);
  std::optional<std::string> optional_text(const char* name, std::size_t max_chars = 200);
  // The same for a text of several lines: tab and line feed allowed.
  std::string long_text(const char* name, bool required, std::size_t max_chars);
  // A date; `not_after_today` refuses a future one.
  std::optional<Date> date(const char* name, bool required, bool not_after_today = true);
  std::optional<std::int64_t> integer(const char* name, bool required);
  bool boolean(const char* name);
  std::vector<std::string> texts(const char* name, bool required, std::size_t max_chars = 200);
  std::vector<std::int64_t> ids(const char* name, bool required);
  // The record's version; required.
  std::int64_t surum();
  void refuse(const std::string& field, const std::string& message);
  bool ok() const { return errors_.empty(); }
  void finish() const;

 private:
  std::optional<std::string> checked_text(const char* name, std::size_t max_chars, bool many_lines);
  Json body_;
  Json errors_ = Json::object();
};

}  // namespace records
