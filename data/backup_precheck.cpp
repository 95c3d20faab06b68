/*
 * Judges a backup container without its password. header_of_file fetches the recovery header,
 * header_record parses it and compares its public key with the one installed_key finds, and
 * length_fits_database works from sizes alone. The failures caught while reading or parsing the
 * header become BackupError, so a caller handles one type.
 */
#include "data/backup_precheck.hpp"

#include <string>
#include <string_view>

#include "backup_format/backup_crypto.hpp"
#include "data/backup_messages.hpp"

namespace security = backend::shared::security;

namespace data {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t MIN_PAGE_BYTES = 512;

}  // namespace

std::optional<security::PublicKeyBytes> installed_key(const fs::path& data_dir) {
  try {
    return backup_format::load_public_key(data_dir).bytes;
  } catch (const backup_format::BackupCryptoError&) {
    return std::nullopt;
  }
}

security::SecurityRecord security_record_of(const backup_format::ByteBuffer& bytes) {
  return security::parse_security(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

security::SecurityRecord header_record(const backup_format::ByteBuffer& header,
                                      const std::optional<security::PublicKeyBytes>& installed) {
  if (header.empty()) throw BackupError(MSG_NO_HEADER);
  security::SecurityRecord record;
  try {
    record = security_record_of(header);
  } catch (const security::SecurityFormatError& error) {
    throw BackupError(std::string(backup_format::MSG_HEADER_DAMAGED) + " " + error.what());
  }
  if (installed && *installed != record.backup_public_key) throw BackupError(MSG_FOREIGN);
  return record;
}

backup_format::ByteBuffer header_of_file(const fs::path& path) {
  try {
    return backup_format::read_recovery_metadata(path);
  } catch (const fs::filesystem_error&) {
    throw BackupError("Yedek dosyası okunamadı: " + file_name_text(path));
  } catch (const backup_format::BackupCryptoError& error) {
    throw BackupError(error.what());
  }
}

bool length_fits_database(std::uintmax_t container_size, std::size_t header_size) {
  const std::uintmax_t overhead = backup_format::FIXED_LEN + header_size + backup_format::TAG_BYTES;
  // The minimum is tested first because the subtraction is unsigned and would wrap for a shorter
  // container. Beyond the overhead, 1024 bytes pass, 1000 fail with 488 left over, and 511 fail
  // the minimum.
  return container_size >= overhead + MIN_PAGE_BYTES && (container_size - overhead) % MIN_PAGE_BYTES == 0;
}

}  // namespace data
