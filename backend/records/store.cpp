#include "backend/records/store.hpp"

#include <sqlite3.h>

#include <algorithm>

#include "backend/framework/http.hpp"
#include "backend/shared/crypto/crypto.hpp"
#include "base/utf8.hpp"

namespace records {

namespace crypto = backend::shared::crypto;

namespace {

std::mutex& write_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

ApiError not_found(const std::string& what) { return ApiError(404, "bulunamadi", what + " bulunamadı."); }

ApiError stale_version() {
  return ApiError(409, "surum_catismasi",
                  "Bu kayıt siz düzenlerken başka bir yerde değiştirildi. Sayfayı yenileyip yeniden deneyin.");
}

ApiError wrong_stage(const std::string& message) { return ApiError(409, "asama", message); }

Statement::Statement(framework::Connection& connection, std::string_view sql)
    : db_(connection.handle()), statement_(connection.kept(sql)) {}

Statement& Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(statement_.get(), index, value);
  return *this;
}
Statement& Statement::bind(int index, const std::string& value) {
  sqlite3_bind_text(statement_.get(), index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  return *this;
}
Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, *value) : bind(index, std::nullopt);
}
Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
  return value ? bind(index, *value) : bind(index, std::nullopt);
}
Statement& Statement::bind(int index, std::nullopt_t) {
  sqlite3_bind_null(statement_.get(), index);
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(statement_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw framework::database_error(db_, rc, "query failed");
}

bool Statement::is_null(int column) const { return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL; }

std::string Statement::text(int column) const {
  const auto* text = sqlite3_column_text(statement_.get(), column);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column)));
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_.get(), column); }

std::optional<std::int64_t> Statement::optional_integer(int column) const {
  if (is_null(column)) return std::nullopt;
  return integer(column);
}

std::int64_t Db::last_id() const { return sqlite3_last_insert_rowid(handle()); }
int Db::changes() const { return sqlite3_changes(handle()); }
std::string Db::file_name() const {
  const char* name = sqlite3_db_filename(handle(), "main");
  return name ? name : "";
}

WriteTransaction::WriteTransaction(Db& db) : lock_(write_mutex()), db_(db) { db_.run("BEGIN IMMEDIATE"); }

WriteTransaction::~WriteTransaction() {
  if (!done_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void WriteTransaction::commit() {
  db_.run("COMMIT");
  done_ = true;
}

void check_version(Db& db, const char* table, std::int64_t id, std::int64_t surum) {
  auto statement = db.query(std::string("SELECT surum FROM ") + table + " WHERE id = ?", id);
  if (!statement.step()) throw not_found("Kayıt");
  if (statement.integer(0) != surum) throw stale_version();
}

std::string seal(const std::string& text) { return *crypto::EncryptedTextField{}.get_prep_value(text); }

std::optional<std::string> seal(const std::optional<std::string>& text) {
  return crypto::EncryptedTextField{}.get_prep_value(text);
}

std::string unseal(const std::optional<std::string>& token) {
  return crypto::EncryptedTextField{}.from_db_value(token).value_or("");
}

std::optional<std::string> unseal_optional(const std::optional<std::string>& token) {
  return crypto::EncryptedTextField{}.from_db_value(token);
}

void log_change(Db& db, const std::string& table, std::int64_t id, const std::string& action,
                const std::vector<std::string>& fields, const std::optional<std::string>& reason) {
  std::string list;
  for (const auto& field : fields) list += (list.empty() ? "" : ",") + field;
  db.run("INSERT INTO change_log (table_name, record_id, action, fields, reason_enc) VALUES (?, ?, ?, ?, ?)", table,
         id, action, list, seal(reason));
}

void log_edit(Db& db, const std::string& table, std::int64_t id, const std::string& action, const Json& old_values,
              const std::optional<std::string>& reason) {
  std::string list;
  for (const auto& [field, value] : old_values.items()) list += (list.empty() ? "" : ",") + field;
  db.run(
      "INSERT INTO change_log (table_name, record_id, action, fields, reason_enc, old_values_enc) "
      "VALUES (?, ?, ?, ?, ?, ?)",
      table, id, action, list, seal(reason), seal(old_values.dump()));
}

Input::Input(const std::string& body) {
  if (framework::parse_json_body(body, body_) == framework::JsonBodyFault::too_deep) {
    throw ApiError(400, "gecersiz", framework::JSON_TOO_DEEP_MESSAGE);
  }
  if (!body_.is_object()) throw ApiError(400, "gecersiz", "İstek okunamadı; bir JSON nesnesi bekleniyor.");
}

bool Input::has(const char* name) const {
  const auto found = body_.find(name);
  return found != body_.end() && !found->is_null();
}

bool Input::present(const char* name) const { return body_.contains(name); }

void Input::refuse(const std::string& field, const std::string& message) {
  if (!errors_.contains(field)) errors_[field] = message;
}

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) {
    char32_t code_point = 0;
    const std::size_t length = base::decode_utf8(text, pos, code_point);
    pos += length == 0 ? 1 : length;
  }
  return count;
}

namespace {

enum class Lines { one, many };

// Characters that no stored text may hold: the C0 and C1 controls and DEL,
// which a person never types and which end or garble a line in the printed
// documents and logs, and the bidirectional embeddings, overrides and
// isolates, which make a name read differently from what is stored. A long
// text may hold tabs and line breaks.
bool forbidden(char32_t c, Lines lines) {
  if (c == U'\t' || c == U'\n') return lines == Lines::one;
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The refusal of one trimmed text, or none. Every text field is held to the
// same rules here, its length counted in Unicode characters.
std::optional<std::string> text_fault(std::string_view text, std::size_t max_chars, Lines lines) {
  if (!base::is_valid_utf8(text)) return "Geçersiz karakterler var.";
  bool line_break = false;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    pos += base::decode_utf8(text, pos, c);
    if (!forbidden(c, lines)) continue;
    if (c != U'\t' && c != U'\n') {
      return "Görünmeyen denetim karakterleri ya da yazı yönünü değiştiren işaretler içeremez.";
    }
    line_break = true;
  }
  if (line_break) return "Tek satır olmalı; sekme ya da satır sonu içeremez.";
  if (character_count(text) > max_chars) return "En çok " + std::to_string(max_chars) + " karakter olabilir.";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Input::checked_text(const char* name, std::size_t max_chars, bool many_lines) {
  if (!has(name)) return std::nullopt;
  const Json& value = body_.at(name);
  if (!value.is_string()) {
    refuse(name, "Metin olmalı.");
    return std::nullopt;
  }
  const std::string text(base::trim_space(value.get_ref<const std::string&>()));
  if (const auto fault = text_fault(text, max_chars, many_lines ? Lines::many : Lines::one)) {
    refuse(name, *fault);
    return std::nullopt;
  }
  return text;
}

std::optional<std::string> Input::optional_text(const char* name, std::size_t max_chars) {
  return checked_text(name, max_chars, false);
}

std::string Input::text(const char* name, bool required, std::size_t max_chars) {
  std::string text = checked_text(name, max_chars, false).value_or("");
  if (required && text.empty() && !errors_.contains(name)) refuse(name, "Bu alan boş bırakılamaz.");
  return text;
}

std::string Input::long_text(const char* name, bool required, std::size_t max_chars) {
  std::string text = checked_text(name, max_chars, true).value_or("");
  if (required && text.empty() && !errors_.contains(name)) refuse(name, "Bu alan boş bırakılamaz.");
  return text;
}

std::optional<Date> Input::date(const char* name, bool required, bool not_after_today) {
  if (!has(name)) {
    if (required) refuse(name, "Tarih girilmeli.");
    return std::nullopt;
  }
  const Json& value = body_.at(name);
  const auto date = value.is_string() ? parse_date(value.get_ref<const std::string&>()) : std::nullopt;
  if (!date) {
    refuse(name, "Tarih YYYY-AA-GG biçiminde geçerli bir gün olmalı.");
    return std::nullopt;
  }
  if (not_after_today && std::chrono::sys_days{*date} > std::chrono::sys_days{today()}) {
    refuse(name, "Tarih bugünden sonra olamaz.");
    return std::nullopt;
  }
  return date;
}

std::optional<std::int64_t> Input::integer(const char* name, bool required) {
  if (!has(name)) {
    if (required) refuse(name, "Bu alan boş bırakılamaz.");
    return std::nullopt;
  }
  const Json& value = body_.at(name);
  if (!value.is_number_integer()) {
    refuse(name, "Tam sayı olmalı.");
    return std::nullopt;
  }
  return value.get<std::int64_t>();
}

bool Input::boolean(const char* name) {
  if (!has(name)) return false;
  const Json& value = body_.at(name);
  if (!value.is_boolean()) {
    refuse(name, "Evet ya da hayır (true/false) olmalı.");
    return false;
  }
  return value.get<bool>();
}

std::vector<std::string> Input::texts(const char* name, bool required, std::size_t max_chars) {
  std::vector<std::string> out;
  if (!has(name)) {
    if (required) refuse(name, "En az bir değer girilmeli.");
    return out;
  }
  const Json& value = body_.at(name);
  if (!value.is_array()) {
    refuse(name, "Bir liste olmalı.");
    return out;
  }
  for (const Json& item : value) {
    if (!item.is_string()) {
      refuse(name, "Listedeki her değer en çok " + std::to_string(max_chars) + " karakterlik bir metin olmalı.");
      return {};
    }
    const std::string text(base::trim_space(item.get_ref<const std::string&>()));
    if (const auto fault = text_fault(text, max_chars, Lines::one)) {
      refuse(name, "Listedeki bir değer hatalı: " + *fault);
      return {};
    }
    if (!text.empty()) out.push_back(text);
  }
  if (required && out.empty()) refuse(name, "En az bir değer girilmeli.");
  return out;
}

std::vector<std::int64_t> Input::ids(const char* name, bool required) {
  std::vector<std::int64_t> out;
  if (!has(name)) {
    if (required) refuse(name, "En az bir kayıt seçilmeli.");
    return out;
  }
  const Json& value = body_.at(name);
  if (!value.is_array()) {
    refuse(name, "Bir liste olmalı.");
    return out;
  }
  for (const Json& item : value) {
    if (!item.is_number_integer()) {
      refuse(name, "Listedeki her değer bir kayıt numarası olmalı.");
      return {};
    }
    const auto id = item.get<std::int64_t>();
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  }
  if (required && out.empty()) refuse(name, "En az bir kayıt seçilmeli.");
  return out;
}

std::int64_t Input::surum() {
  const auto value = integer("surum", true);
  return value.value_or(-1);
}

void Input::finish() const {
  if (!errors_.empty()) {
    throw ApiError(400, "gecersiz", "Bazı alanlar hatalı; işaretli alanları düzeltip yeniden deneyin.", errors_);
  }
}

}  // namespace records
