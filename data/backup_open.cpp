#include "data/backup_open.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "backup_format/backup_crypto.hpp"
#include "base/durable_file.hpp"
#include "base/sqlite.hpp"
#include "data/integrity.hpp"
#include "data/paths.hpp"
#include "data/schema.hpp"
#include "data/backup_messages.hpp"
#include "data/backup_precheck.hpp"

namespace security = backend::shared::security;

namespace data {

namespace fs = std::filesystem;
namespace crypto = backend::shared::crypto;

namespace {

// The data folder's security files that wrap the data key of `wanted`:
// the current one first, then the archives, newest first.
std::vector<security::SecurityRecord> local_records(const fs::path& data_dir, const security::PublicKeyBytes& wanted) {
  std::vector<security::SecurityRecord> found;
  for (const fs::path& file : security::security_files(data_dir)) {
    try {
      const security::SecurityRecord record = security_record_of(base::read_file_bytes(file));
      if (record.backup_public_key == wanted) found.push_back(record);
    } catch (const std::exception&) {
      // A local file that cannot be read is only a lost second chance.
    }
  }
  return found;
}

}  // namespace

InspectedBackup inspect_backup(const fs::path& path, const fs::path& data_dir) {
  InspectedBackup backup;
  backup.path = path;
  try {
    backup.container = base::read_file_bytes(path);
  } catch (const fs::filesystem_error&) {
    throw BackupError("Yedek dosyası okunamadı: " + file_name_text(path));
  }
  try {
    backup.header = backup_format::embedded_recovery_metadata(backup.container);
  } catch (const backup_format::BackupCryptoError& error) {
    throw BackupError(error.what());
  }
  backup.record = header_record(backup.header, std::nullopt);
  const std::optional<security::PublicKeyBytes> installed = installed_key(data_dir);
  backup.foreign = installed && *installed != backup.record.backup_public_key;
  if (!length_fits_database(backup.container.size(), backup.header.size())) throw BackupError(MSG_TRUNCATED);
  return backup;
}

OpenedBackup open_backup(const InspectedBackup& backup, std::string_view password, const fs::path& data_dir) {
  return open_with_key(backup, unlock_data_key(backup, password, data_dir));
}

crypto::SecretBytes unlock_data_key(const InspectedBackup& backup, std::string_view password,
                                    const fs::path& data_dir) {
  std::vector<security::SecurityRecord> candidates{backup.record};
  for (security::SecurityRecord& record : local_records(data_dir, backup.record.backup_public_key)) {
    if (std::find(candidates.begin(), candidates.end(), record) == candidates.end()) {
      candidates.push_back(std::move(record));
    }
  }
  for (const security::SecurityRecord& record : candidates) {
    try {
      return security::open_data_key(record, password);
    } catch (const security::WrongPasswordError&) {
    } catch (const security::SecurityFormatError&) {
      // Opened to a key of another installation: not this backup's key.
    }
  }
  throw BackupError(backup.foreign ? MSG_WRONG_PASSWORD_FOREIGN : MSG_WRONG_PASSWORD);
}

OpenedBackup open_with_key(const InspectedBackup& backup, crypto::SecretBytes data_key) {
  OpenedBackup opened;
  opened.data_key = std::move(data_key);
  try {
    opened.image = backup_format::decrypt_bytes(backup.container,
                                          backup_format::ByteView(opened.data_key.data(), opened.data_key.size()));
  } catch (const backup_format::BackupCryptoError&) {
    throw BackupError(MSG_DAMAGED);
  } catch (const backup_format::CryptoLayerError&) {
    throw BackupError(MSG_DAMAGED);
  }
  check_image(opened.image);
  check_schema_known(opened.image, [] { return shipped_migrations(resolve_backend_dir()); });
  return opened;
}

namespace {

// A private in-memory copy of the image, or no value when it does not open.
std::optional<base::sqlite::Connection> open_image(const backup_format::ByteBuffer& image) {
  base::sqlite::Opened opened = base::sqlite::open_name(":memory:", SQLITE_OPEN_READWRITE);
  if (opened.code != SQLITE_OK) return std::nullopt;
  sqlite3* db = opened.connection.get();
  // A private copy that SQLite owns: the read-only image is never written.
  auto* buffer = static_cast<unsigned char*>(sqlite3_malloc64(image.size()));
  if (buffer == nullptr) return std::nullopt;
  std::copy(image.begin(), image.end(), buffer);
  // A database in WAL mode says so in its header (bytes 18 and 19), and an
  // in-memory copy cannot be opened in that mode. The query reads the same
  // pages either way; only this private copy is marked as a plain database.
  buffer[18] = 1;
  buffer[19] = 1;
  const auto size = static_cast<sqlite3_int64>(image.size());
  if (sqlite3_deserialize(db, "main", buffer, size, size,
                          SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY) != SQLITE_OK) {
    return std::nullopt;
  }
  return std::move(opened.connection);
}

// The first column of every row of `sql` on a private in-memory copy of the
// image, or no value when the image does not open or the query fails.
std::optional<std::vector<std::string>> query_image(const backup_format::ByteBuffer& image, const char* sql) {
  const std::optional<base::sqlite::Connection> db = open_image(image);
  if (!db) return std::nullopt;
  sqlite3_stmt* raw_statement = nullptr;
  const int prepared = sqlite3_prepare_v2(db->get(), sql, -1, &raw_statement, nullptr);
  const base::sqlite::Statement statement(raw_statement);
  if (prepared != SQLITE_OK) return std::nullopt;
  std::vector<std::string> rows;
  int step = SQLITE_OK;
  while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
    rows.emplace_back(text != nullptr ? text : "");
  }
  if (step != SQLITE_DONE) return std::nullopt;
  return rows;
}

// The launch's own integrity check, run on the image.
bool image_sound(const backup_format::ByteBuffer& image) {
  const std::optional<base::sqlite::Connection> db = open_image(image);
  if (!db) return false;
  try {
    return integrity_check_result(db->get()) == "ok";
  } catch (const SqliteError&) {
    return false;
  }
}

}  // namespace

void check_image(const backup_format::ByteBuffer& image) {
  static constexpr char SQLITE_MAGIC[] = "SQLite format 3";
  if (image.size() < 100 || !std::equal(SQLITE_MAGIC, SQLITE_MAGIC + sizeof SQLITE_MAGIC, image.begin())) {
    throw BackupError(MSG_BAD_IMAGE);
  }
  if (!image_sound(image)) throw BackupError(MSG_BAD_IMAGE);
}

void check_schema_known(const backup_format::ByteBuffer& image,
                        const std::function<std::set<std::string>()>& shipped) {
  const std::optional<std::vector<std::string>> tables = query_image(
      image, "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'framework_migrations'");
  if (!tables || tables->empty()) return;
  const std::optional<std::vector<std::string>> names =
      query_image(image, "SELECT name FROM framework_migrations ORDER BY name");
  if (!names) throw BackupError(MSG_BAD_IMAGE);
  const std::set<std::string> applied(names->begin(), names->end());
  if (applied.empty()) return;
  const std::vector<std::string> unknown = unknown_migrations(applied, shipped());
  if (unknown.empty()) return;
  // The backup records no version number, only the change this version lacks.
  throw BackupError("Bu yedek, programın daha yeni bir sürümüyle alınmış (bu sürümün tanımadığı '" + unknown.front() +
                  "' değişikliği var); geri yüklemek için önce Orlavex'i bu yedeği alan sürüme ya da daha yenisine "
                  "yükseltin.");
}

}  // namespace data
