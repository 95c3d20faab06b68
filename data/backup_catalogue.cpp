#include "data/backup_catalogue.hpp"

#include <algorithm>
#include <string_view>

#include "data/backup_messages.hpp"
#include "data/backup_precheck.hpp"

namespace data {

namespace fs = std::filesystem;

const char* kind_label(BackupKind kind) {
  switch (kind) {
    case BackupKind::Daily: return "günlük";
    case BackupKind::PreMigrate: return "güncelleme öncesi";
    case BackupKind::PrePassword: return "parola değişikliği öncesi";
    case BackupKind::Manual: return "elle alınan";
    case BackupKind::Other: break;
  }
  return "diğer";
}

const char* kind_code(BackupKind kind) {
  switch (kind) {
    case BackupKind::Daily: return "gunluk";
    case BackupKind::PreMigrate: return "guncelleme_oncesi";
    case BackupKind::PrePassword: return "parola_oncesi";
    case BackupKind::Manual: return "elle";
    case BackupKind::Other: break;
  }
  return "diger";
}

BackupKind kind_of(const fs::path& path) {
  const std::string name = file_name_text(path);
  if (name.starts_with(std::string(DAILY_PREFIX) + "-")) return BackupKind::Daily;
  if (name.starts_with(std::string(PRE_MIGRATE_PREFIX) + "-")) return BackupKind::PreMigrate;
  if (name.starts_with("pre-parola-")) return BackupKind::PrePassword;
  if (name.starts_with(std::string(MANUAL_PREFIX) + "-")) return BackupKind::Manual;
  return BackupKind::Other;
}

std::vector<BackupInfo> list_backups(const fs::path& backup_dir, const fs::path& data_dir) {
  std::vector<BackupInfo> backups;
  std::error_code ec;
  if (!fs::is_directory(backup_dir, ec)) return backups;
  const std::optional<backend::shared::security::PublicKeyBytes> installed = installed_key(data_dir);
  for (const fs::directory_entry& entry : fs::directory_iterator(backup_dir)) {
    if (!entry.is_regular_file(ec) || entry.path().extension() != backup_format::BACKUP_SUFFIX) continue;
    BackupInfo info;
    info.path = entry.path();
    info.kind = kind_of(entry.path());
    info.date = parse_date(entry.path());
    info.size = entry.file_size(ec);
    const bool size_known = !ec;
    info.modified = entry.last_write_time(ec);
    try {
      // Only the header and the length: a listing must not read every whole
      // database, and could not check the content without the password.
      const backup_format::ByteBuffer header = header_of_file(entry.path());
      (void)header_record(header, installed);
      if (!size_known || !length_fits_database(info.size, header.size())) throw BackupError(MSG_TRUNCATED);
      info.state = PrecheckState::Passed;
    } catch (const BackupError& error) {
      const std::string_view what = error.what();
      info.state = what == MSG_FOREIGN     ? PrecheckState::Foreign
                   : what == MSG_TRUNCATED ? PrecheckState::Truncated
                                           : PrecheckState::Damaged;
      info.problem = error.what();
    }
    backups.push_back(std::move(info));
  }
  std::sort(backups.begin(), backups.end(), [](const BackupInfo& a, const BackupInfo& b) {
    if (a.date != b.date) return a.date > b.date;  // no date sorts last
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.path.filename() > b.path.filename();
  });
  return backups;
}

}  // namespace data
