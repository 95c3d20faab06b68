#include "data/backup.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <system_error>
#include <tuple>
#include <utility>

#include "backend/shared/security/security_store.hpp"
#include "base/durable_file.hpp"
#include "base/local_time.hpp"
#include "base/logging.hpp"
#include "base/path_text.hpp"
#include "data/backup_internal.hpp"
#include "data/errors.hpp"
#include "data/launch_database.hpp"

namespace security = backend::shared::security;

namespace data {

namespace fs = std::filesystem;

namespace {

// Glob-style name patterns of plain backups left by earlier versions, in the
// order they are converted.
constexpr const char* LEGACY_PATTERNS[] = {"gunluk-*.sqlite3", "pre-migrate-*.sqlite3", "pre-parola-*.sqlite3"};
constexpr const char* MSG_DAILY_SKIPPED = "Şifreli yedekleme anahtarı hazır değil; günlük yedek atlandı.";
constexpr const char* MSG_PRE_MIGRATE_SKIPPED =
    "Şifreli yedekleme anahtarı hazır değil; güncelleme yedeği atlandı.";
constexpr const char* MSG_DAILY_MISMATCH =
    "Yedekleme anahtar dosyası (yedekleme.json) bu kurulumun anahtarıyla eşleşmiyor; günlük yedek atlandı. "
    "Programda uygulama parolanızla kilidi açın; dosya doğru anahtarla yeniden yazılır.";
constexpr const char* MSG_PRE_MIGRATE_MISMATCH =
    "Yedekleme anahtar dosyası (yedekleme.json) bu kurulumun anahtarıyla eşleşmiyor; güncelleme yedeği atlandı. "
    "Programda uygulama parolanızla kilidi açın; dosya doğru anahtarla yeniden yazılır.";
constexpr const char* MSG_DAILY_DONE = "Günlük yedek alındı: %s";
constexpr const char* MSG_PRE_MIGRATE_DONE = "Güncelleme öncesi yedek alındı: %s";
constexpr const char* MSG_MANUAL_DONE = "Elle yedek alındı: %s";
constexpr const char* MSG_ROTATED = "Eskimiş %d yedek silindi.";
constexpr const char* MSG_CONVERTED = "%d eski düz yedek şifreli biçime dönüştürüldü.";

base::Logger& log() { return base::get_logger(BACKUP_LOGGER_NAME); }

std::string name_of(const fs::path& path) { return base::utf8_text(path.filename()); }

// A glob "prefix*suffix" as used for backup names.
struct NamePattern {
  std::string_view prefix;
  std::string_view suffix;
  bool matches(std::string_view name) const {
    return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix);
  }
};

NamePattern split_pattern(std::string_view glob) {
  const std::size_t star = glob.find('*');
  return NamePattern{glob.substr(0, star), glob.substr(star + 1)};
}

// The entries of `folder` whose names fit `pattern`, in ascending name
// order (UTF-8 bytes, which is code point order).
std::vector<std::pair<std::string, fs::path>> matching_files(const BackupFolder& folder, const NamePattern& pattern) {
  std::vector<std::pair<std::string, fs::path>> found;
  for (const auto& [name, path] : folder.files()) {
    if (pattern.matches(name)) found.emplace_back(name, path);
  }
  return found;
}

// Deletes a backup; one that has vanished meanwhile counts as deleted.
void remove_backup(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    throw fs::filesystem_error("cannot delete backup", path, ec);
  }
}

// The log lines of one kind of backup.
struct BackupTexts {
  const char* skipped;   // no usable key
  const char* mismatch;  // a key file that disagrees with the installation
  const char* done;
};

// `db_path` is the database that `snapshot` copies; `folder`, when given,
// learns of the backup written.
std::optional<fs::path> take_backup(const fs::path& db_path, const std::function<DatabaseImage()>& snapshot,
                                    const fs::path& target, const BackupTexts& texts, BackupFolder* folder) {
  if (!fs::exists(db_path)) return std::nullopt;
  if (fs::exists(target)) return target;
  try {
    detail::writing_into(target.parent_path(), [&] { detail::seal_database(db_path.parent_path(), snapshot, target); });
  } catch (const BackupKeyMismatchError&) {
    log().warning(texts.mismatch);
    return std::nullopt;
  } catch (const backup_format::BackupCryptoError&) {
    log().warning(texts.skipped);
    return std::nullopt;
  }
  if (folder) folder->added(target);
  log().info(texts.done, name_of(target));
  return target;
}

std::function<DatabaseImage()> snapshot_of(const fs::path& db_path) {
  return [db_path] { return take_database_image(db_path); };
}

// The launch's connection was opened by the schema gate already.
std::function<DatabaseImage()> snapshot_of(LaunchDatabase& database) {
  return [&database] {
    framework::Connection* connection = database.existing();
    if (!connection) throw SnapshotError("cannot open database: no database file");
    return take_database_image(connection->handle());
  };
}

constexpr BackupTexts DAILY_TEXTS{MSG_DAILY_SKIPPED, MSG_DAILY_MISMATCH, MSG_DAILY_DONE};
constexpr BackupTexts PRE_MIGRATE_TEXTS{MSG_PRE_MIGRATE_SKIPPED, MSG_PRE_MIGRATE_MISMATCH, MSG_PRE_MIGRATE_DONE};

fs::path daily_target(const fs::path& backup_dir, std::optional<Date> today) {
  const Date day = today ? *today : base::local_today();
  return backup_dir / (std::string(DAILY_PREFIX) + "-" + base::iso_date(day) + backup_format::BACKUP_SUFFIX);
}

fs::path pre_migrate_target(const fs::path& backup_dir, const std::string& app_version, std::optional<Date> today) {
  const Date day = today ? *today : base::local_today();
  return backup_dir / (std::string(PRE_MIGRATE_PREFIX) + "-" + detail::safe_name(app_version) + "-" +
                       base::iso_date(day) + backup_format::BACKUP_SUFFIX);
}

std::string_view as_text(const ByteBuffer& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The installation's backup key as the security file in a recovery header
// records it, or no value when there is no record to compare with.
std::optional<backup_format::X25519Raw> recorded_key(const ByteBuffer& header) {
  if (header.empty()) return std::nullopt;
  try {
    return security::parse_security(as_text(header)).backup_public_key;
  } catch (const security::SecurityFormatError&) {
    // A record that cannot be read proves nothing either way; the backup is
    // still sealed, as it always was.
    return std::nullopt;
  }
}

// What a backup is sealed with: the key file's key and the recovery header.
struct Sealing {
  backup_format::X25519PublicKey key;
  ByteBuffer header;
};

// The key file is only a copy of the installation's backup key, which the
// security file records beside the wrapped data key. A copy that disagrees
// (one changed letter is enough) would seal backups that no password opens,
// so it is refused before anything is sealed.
Sealing sealing_for(const fs::path& data_dir) {
  Sealing sealing{backup_format::load_public_key(data_dir), recovery_metadata(data_dir)};
  const std::optional<backup_format::X25519Raw> recorded = recorded_key(sealing.header);
  if (recorded && *recorded != sealing.key.bytes) throw BackupKeyMismatchError();
  return sealing;
}

struct DatedBackup {
  std::chrono::sys_days day;
  std::string name;
  fs::path path;
};

// The containers "<prefix>*.oxbak" that carry a valid date, newest first; on
// the same day the name decides, in descending code point order.
std::vector<DatedBackup> dated_backups(const BackupFolder& folder, const std::string& prefix) {
  std::vector<DatedBackup> dated;
  for (auto& [name, path] : matching_files(folder, NamePattern{prefix, backup_format::BACKUP_SUFFIX})) {
    if (const std::optional<Date> date = parse_date(path)) dated.push_back({*date, std::move(name), std::move(path)});
  }
  std::sort(dated.begin(), dated.end(),
            [](const auto& a, const auto& b) { return std::tie(a.day, a.name) > std::tie(b.day, b.name); });
  return dated;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int digits(std::string_view text) {
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

}  // namespace

BackupFolder::BackupFolder(fs::path dir) : _dir(std::move(dir)) {
  std::error_code missing;
  fs::directory_iterator entries(_dir, missing);
  if (missing == std::errc::no_such_file_or_directory) return;
  if (missing) throw fs::filesystem_error("cannot list backup folder", _dir, missing);
  for (const fs::directory_entry& entry : entries) {
    std::error_code ec;
    if (entry.is_directory(ec)) continue;  // a folder is never a backup
    _files.emplace(name_of(entry.path()), entry.path());
  }
}

void BackupFolder::added(const fs::path& file) { _files.insert_or_assign(name_of(file), file); }

void BackupFolder::removed(const fs::path& file) { _files.erase(name_of(file)); }

ByteBuffer recovery_metadata(const fs::path& data_dir) {
  const std::vector<fs::path> files = security::security_files(data_dir);
  return files.empty() ? ByteBuffer{} : base::read_file_bytes(files.front());
}

std::string detail::safe_name(std::string_view value) {
  auto safe = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '.' || c == '_' || c == '-';
  };
  std::string out;
  bool in_run = false;
  for (char c : value) {
    if (safe(c)) {
      out += c;
      in_run = false;
    } else if (!in_run) {
      out += '_';
      in_run = true;
    }
  }
  const std::size_t first = out.find_first_not_of('_');
  if (first == std::string::npos) return "bilinmeyen";
  const std::size_t last = out.find_last_not_of('_');
  return out.substr(first, last - first + 1);
}

std::optional<Date> parse_date(const fs::path& path) {
  const std::string stem = base::utf8_text(path.filename().stem());
  constexpr std::size_t width = 10;  // YYYY-MM-DD
  for (std::size_t i = 0; i + width <= stem.size(); ++i) {
    const std::string_view candidate = std::string_view(stem).substr(i, width);
    bool shaped = candidate[4] == '-' && candidate[7] == '-';
    for (std::size_t k : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) shaped = shaped && is_digit(candidate[k]);
    if (!shaped) continue;
    // Only the first date-shaped run counts, valid or not.
    const Date date{std::chrono::year{digits(candidate.substr(0, 4))},
                    std::chrono::month{static_cast<unsigned>(digits(candidate.substr(5, 2)))},
                    std::chrono::day{static_cast<unsigned>(digits(candidate.substr(8, 2)))}};
    if (!date.ok() || date.year() < std::chrono::year{1}) return std::nullopt;
    return date;
  }
  return std::nullopt;
}

StartupError detail::disk_full_error(const fs::path& backup_dir, std::exception_ptr cause) {
  return StartupError("Diskte boş yer kalmadığı için yedek yazılamadı; program veriyi korumak için açılmadı.",
                      "Yedek klasörü: " + base::utf8_text(backup_dir) +
                          "\nBu klasörün bulunduğu diskte yer açın (gereksiz dosyaları silin ya da başka bir yere "
                          "taşıyın) ve programı yeniden başlatın. Verileriniz ve önceki yedekleriniz yerinde duruyor.",
                      cause);
}

namespace detail {

void writing_into(const fs::path& folder, const std::function<void()>& write) {
  try {
    write();
  } catch (const fs::filesystem_error& error) {
    if (base::storage_fault(error.code()) != base::StorageFault::Full) throw;
    throw detail::disk_full_error(folder, std::current_exception());
  }
}

}  // namespace detail

BackupKeyMismatchError::BackupKeyMismatchError() : backup_format::BackupCryptoError(backup_format::MSG_KEY_MISMATCH) {}

void detail::seal_database(const fs::path& data_dir, const std::function<DatabaseImage()>& snapshot,
                           const fs::path& target_path) {
  const Sealing sealing = sealing_for(data_dir);
  DatabaseImage image = snapshot();
  backup_format::seal_in_place_to_path(image.bytes(), target_path, sealing.key, sealing.header);
}

void detail::copy_database(const fs::path& source_path, const fs::path& target_path) {
  seal_database(source_path.parent_path(), snapshot_of(source_path), target_path);
}

std::optional<fs::path> daily_backup(const fs::path& db_path, const fs::path& backup_dir, std::optional<Date> today) {
  return take_backup(db_path, snapshot_of(db_path), daily_target(backup_dir, today), DAILY_TEXTS, nullptr);
}

std::optional<fs::path> daily_backup(LaunchDatabase& database, BackupFolder& folder, std::optional<Date> today) {
  return take_backup(database.path(), snapshot_of(database), daily_target(folder.path(), today), DAILY_TEXTS, &folder);
}

std::optional<fs::path> pre_migrate_backup(const fs::path& db_path, const fs::path& backup_dir,
                                           const std::string& app_version, std::optional<Date> today) {
  return take_backup(db_path, snapshot_of(db_path), pre_migrate_target(backup_dir, app_version, today),
                     PRE_MIGRATE_TEXTS, nullptr);
}

std::optional<fs::path> pre_migrate_backup(LaunchDatabase& database, BackupFolder& folder,
                                           const std::string& app_version, std::optional<Date> today) {
  return take_backup(database.path(), snapshot_of(database), pre_migrate_target(folder.path(), app_version, today),
                     PRE_MIGRATE_TEXTS, &folder);
}

fs::path manual_backup(const fs::path& db_path, const fs::path& backup_dir, std::time_t now,
                       const std::function<void(std::string_view)>& progress) {
  const Sealing sealing = sealing_for(db_path.parent_path());
  const std::tm local = base::local_tm(now);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  const std::string base_name = std::string(MANUAL_PREFIX) + "-" + stamp;
  fs::path target = backup_dir / base::path_from_utf8(base_name + backup_format::BACKUP_SUFFIX);
  for (int n = 2; fs::exists(target); ++n) {
    target = backup_dir / base::path_from_utf8(base_name + "-" + std::to_string(n) + backup_format::BACKUP_SUFFIX);
  }
  DatabaseImage image = take_database_image(db_path);
  if (progress) progress("anlik-goruntu");
  // Sealed under target + ".tmp" and renamed: a full disk leaves nothing
  // under the backup's name.
  backup_format::seal_in_place_to_path(image.bytes(), target, sealing.key, sealing.header);
  log().info(MSG_MANUAL_DONE, name_of(target));
  return target;
}

std::vector<fs::path> rotate_manual_backups(const fs::path& backup_dir, std::size_t keep) {
  std::vector<fs::path> removed;
  if (!fs::is_directory(backup_dir)) return removed;
  // The names sort by their date and time: newest last.
  const std::string prefix = std::string(MANUAL_PREFIX) + "-";
  const BackupFolder folder(backup_dir);
  const std::vector<std::pair<std::string, fs::path>> manual =
      matching_files(folder, NamePattern{prefix, backup_format::BACKUP_SUFFIX});
  if (manual.size() <= keep) return removed;
  for (std::size_t i = 0; i + keep < manual.size(); ++i) {
    remove_backup(manual[i].second);
    removed.push_back(manual[i].second);
  }
  log().info(MSG_ROTATED, removed.size());
  return removed;
}

std::vector<fs::path> rotate_backups(const fs::path& backup_dir, int keep_days, std::size_t keep_pre_migrate,
                                     std::optional<Date> today) {
  if (!fs::is_directory(backup_dir)) return {};
  BackupFolder folder(backup_dir);
  return rotate_backups(folder, keep_days, keep_pre_migrate, today);
}

std::vector<fs::path> rotate_backups(BackupFolder& folder, int keep_days, std::size_t keep_pre_migrate,
                                     std::optional<Date> today) {
  std::vector<fs::path> removed;
  const Date day = today ? *today : base::local_today();
  const std::chrono::sys_days cutoff = std::chrono::sys_days{day} - std::chrono::days{keep_days};

  // The date alone would trust the computer's clock: one start with the clock
  // a year ahead, or the first start after a long holiday, would leave only
  // that day's backup. The newest daily backups stay whatever their dates.
  const std::string daily_prefix = std::string(DAILY_PREFIX) + "-";
  std::vector<DatedBackup> daily = dated_backups(folder, daily_prefix);
  if (daily.size() > MIN_KEEP_DAILY) {
    daily.erase(daily.begin(), daily.begin() + static_cast<std::ptrdiff_t>(MIN_KEEP_DAILY));
    // Removed in ascending name order.
    std::sort(daily.begin(), daily.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const DatedBackup& backup : daily) {
      if (backup.day >= cutoff) continue;
      remove_backup(backup.path);
      folder.removed(backup.path);
      removed.push_back(backup.path);
    }
  }

  const std::string pre_prefix = std::string(PRE_MIGRATE_PREFIX) + "-";
  const std::vector<DatedBackup> pre_migrate = dated_backups(folder, pre_prefix);
  for (std::size_t i = keep_pre_migrate; i < pre_migrate.size(); ++i) {
    remove_backup(pre_migrate[i].path);
    folder.removed(pre_migrate[i].path);
    removed.push_back(pre_migrate[i].path);
  }

  if (!removed.empty()) log().info(MSG_ROTATED, removed.size());
  return removed;
}

std::vector<fs::path> encrypt_legacy_backups(const fs::path& backup_dir, const fs::path& data_dir) {
  if (!fs::is_directory(backup_dir)) return {};
  BackupFolder folder(backup_dir);
  return encrypt_legacy_backups(folder, data_dir);
}

std::vector<fs::path> encrypt_legacy_backups(BackupFolder& folder, const fs::path& data_dir) {
  std::vector<fs::path> written;
  const fs::path& backup_dir = folder.path();
  std::vector<fs::path> plain_files;
  for (const char* glob : LEGACY_PATTERNS) {
    for (auto& [name, plain] : matching_files(folder, split_pattern(glob))) plain_files.push_back(std::move(plain));
  }
  if (plain_files.empty()) return written;
  std::optional<Sealing> sealing;
  try {
    sealing = sealing_for(data_dir);
  } catch (const backup_format::BackupCryptoError&) {
    // No key, or one that disagrees with the installation: the plain files
    // wait for a start that has the right one. A plain file is only ever
    // deleted once it is sealed to a key that opens.
    return written;
  }
  for (const fs::path& plain : plain_files) {
    ByteBuffer content = base::read_file_bytes(plain);
    fs::path target = plain;
    target.replace_extension(backup_format::BACKUP_SUFFIX);
    detail::writing_into(backup_dir, [&] { backup_format::seal_in_place_to_path(content, target, sealing->key, sealing->header); });
    folder.added(target);
    remove_backup(plain);
    folder.removed(plain);
    written.push_back(target);
  }
  if (!written.empty()) log().info(MSG_CONVERTED, written.size());
  return written;
}

}  // namespace data
