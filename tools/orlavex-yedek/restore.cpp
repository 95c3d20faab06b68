#include "tools/orlavex-yedek/restore.hpp"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <sstream>

#include <sqlite3.h>

#include "desktop/backup_crypto.hpp"
#include "desktop/durable_file.hpp"
#include "desktop/errors.hpp"
#include "desktop/local_time.hpp"
#include "desktop/lock.hpp"
#include "desktop/path_text.hpp"
#include "desktop/private_files.hpp"

namespace yedek {

namespace fs = std::filesystem;
namespace crypto = backend::shared::crypto;

namespace {

std::string name_text(const fs::path& path) { return desktop::utf8_text(path.filename()); }

std::string_view as_text(const desktop::ByteBuffer& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The public key in the data folder's key file, or no value when there is
// none to compare with (a new computer, or a key file that is damaged).
std::optional<records::PublicKeyBytes> installed_key(const fs::path& data_dir) {
  try {
    return desktop::load_public_key(data_dir).bytes;
  } catch (const desktop::BackupCryptoError&) {
    return std::nullopt;
  }
}

// The security record in a container's recovery header, checked against the
// installed key. ToolError: no header, a damaged one, or another computer's.
records::SecurityRecord header_record(const desktop::ByteBuffer& header,
                                      const std::optional<records::PublicKeyBytes>& installed) {
  if (header.empty()) throw ToolError(MSG_NO_HEADER);
  records::SecurityRecord record;
  try {
    record = records::parse_security(as_text(header));
  } catch (const records::SecurityFormatError& error) {
    throw ToolError(std::string(desktop::_MSG_HEADER_DAMAGED) + " " + error.what());
  }
  if (installed && *installed != record.backup_public_key) throw ToolError(MSG_FOREIGN);
  return record;
}

// A container file's recovery header, read without the rest of the file.
desktop::ByteBuffer header_of_file(const fs::path& path) {
  try {
    return desktop::read_recovery_metadata(path);
  } catch (const fs::filesystem_error&) {
    throw ToolError("Yedek dosyası okunamadı: " + name_text(path));
  } catch (const desktop::BackupCryptoError& error) {
    throw ToolError(error.what());
  }
}

// The data folder's security files that wrap the data key of `wanted`:
// the current one first, then the archives, newest first.
std::vector<records::SecurityRecord> local_records(const fs::path& data_dir, const records::PublicKeyBytes& wanted) {
  std::vector<records::SecurityRecord> found;
  for (const fs::path& file : records::security_files(data_dir)) {
    try {
      const records::SecurityRecord record = records::parse_security(as_text(desktop::read_file_bytes(file)));
      if (record.backup_public_key == wanted) found.push_back(record);
    } catch (const std::exception&) {
      // A local file that cannot be read is only a lost second chance.
    }
  }
  return found;
}

std::string size_text(std::uintmax_t size) {
  char text[32];
  if (size < 1024) {
    std::snprintf(text, sizeof text, "%ju B", size);
  } else {
    const double kib = static_cast<double>(size) / 1024.0;
    if (kib < 1024.0) {
      std::snprintf(text, sizeof text, "%.1f KB", kib);
    } else {
      std::snprintf(text, sizeof text, "%.1f MB", kib / 1024.0);
    }
  }
  std::string result = text;
  std::replace(result.begin(), result.end(), '.', ',');  // Turkish decimal comma
  return result;
}

// Pads to `width` characters (not bytes: the labels hold Turkish letters).
std::string padded(const std::string& text, std::size_t width) {
  const auto characters = static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  return characters >= width ? text + " " : text + std::string(width - characters, ' ');
}

std::string stamp_of(std::time_t now) {
  const std::tm local = desktop::local_tm(now);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

constexpr const char* DB_COMPANIONS[] = {"-wal", "-shm", "-journal"};

// A database file is a whole number of pages, each a power of two of at
// least 512 bytes, and the cipher keeps the length. A container whose content
// is no such length was cut short (or grew) after it was sealed. A cut that
// happens to fall on a page boundary passes: only the password can tell that.
constexpr std::uintmax_t MIN_PAGE_BYTES = 512;

bool length_fits_database(std::uintmax_t container_size, std::size_t header_size) {
  const std::uintmax_t overhead = desktop::_FIXED_LEN + header_size + desktop::_TAG_BYTES;
  return container_size >= overhead + MIN_PAGE_BYTES && (container_size - overhead) % MIN_PAGE_BYTES == 0;
}

fs::path with_suffix(const fs::path& path, const char* suffix) {
  fs::path result = path;
  result += suffix;
  return result;
}

}  // namespace

const char* kind_label(BackupKind kind) {
  switch (kind) {
    case BackupKind::Daily: return "günlük";
    case BackupKind::PreMigrate: return "güncelleme öncesi";
    case BackupKind::PrePassword: return "parola öncesi";
    case BackupKind::Other: break;
  }
  return "diğer";
}

BackupKind kind_of(const fs::path& path) {
  const std::string name = name_text(path);
  if (name.starts_with(std::string(desktop::DAILY_PREFIX) + "-")) return BackupKind::Daily;
  if (name.starts_with(std::string(desktop::PRE_MIGRATE_PREFIX) + "-")) return BackupKind::PreMigrate;
  if (name.starts_with("pre-parola-")) return BackupKind::PrePassword;
  return BackupKind::Other;
}

std::vector<BackupInfo> list_backups(const fs::path& backup_dir, const fs::path& data_dir) {
  std::vector<BackupInfo> backups;
  std::error_code ec;
  if (!fs::is_directory(backup_dir, ec)) return backups;
  const std::optional<records::PublicKeyBytes> installed = installed_key(data_dir);
  for (const fs::directory_entry& entry : fs::directory_iterator(backup_dir)) {
    if (!entry.is_regular_file(ec) || entry.path().extension() != desktop::BACKUP_SUFFIX) continue;
    BackupInfo info;
    info.path = entry.path();
    info.kind = kind_of(entry.path());
    info.date = desktop::_parse_date(entry.path());
    info.size = entry.file_size(ec);
    const bool size_known = !ec;
    info.modified = entry.last_write_time(ec);
    try {
      // Only the header and the length: a listing must not read every whole
      // database, and could not check the content without the password.
      const desktop::ByteBuffer header = header_of_file(entry.path());
      (void)header_record(header, installed);
      if (!size_known || !length_fits_database(info.size, header.size())) throw ToolError(MSG_TRUNCATED);
      info.state = PrecheckState::Passed;
    } catch (const ToolError& error) {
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

InspectedBackup inspect_backup(const fs::path& path, const fs::path& data_dir) {
  InspectedBackup backup;
  backup.path = path;
  try {
    backup.container = desktop::read_file_bytes(path);
  } catch (const fs::filesystem_error&) {
    throw ToolError("Yedek dosyası okunamadı: " + name_text(path));
  }
  try {
    backup.header = desktop::embedded_recovery_metadata(backup.container);
  } catch (const desktop::BackupCryptoError& error) {
    throw ToolError(error.what());
  }
  backup.record = header_record(backup.header, installed_key(data_dir));
  if (!length_fits_database(backup.container.size(), backup.header.size())) throw ToolError(MSG_TRUNCATED);
  return backup;
}

OpenedBackup open_backup(const InspectedBackup& backup, std::string_view password, const fs::path& data_dir) {
  return open_with_key(backup, unlock_data_key(backup, password, data_dir));
}

crypto::SecretBytes unlock_data_key(const InspectedBackup& backup, std::string_view password,
                                    const fs::path& data_dir) {
  std::vector<records::SecurityRecord> candidates{backup.record};
  for (records::SecurityRecord& record : local_records(data_dir, backup.record.backup_public_key)) {
    if (std::find(candidates.begin(), candidates.end(), record) == candidates.end()) {
      candidates.push_back(std::move(record));
    }
  }
  for (const records::SecurityRecord& record : candidates) {
    try {
      return records::open_data_key(record, password);
    } catch (const records::WrongPasswordError&) {
    } catch (const records::SecurityFormatError&) {
      // Opened to a key of another installation: not this backup's key.
    }
  }
  throw ToolError(MSG_WRONG_PASSWORD);
}

OpenedBackup open_with_key(const InspectedBackup& backup, crypto::SecretBytes data_key) {
  OpenedBackup opened;
  opened.data_key = std::move(data_key);
  try {
    opened.image = desktop::decrypt_bytes(backup.container,
                                          desktop::ByteView(opened.data_key.data(), opened.data_key.size()));
  } catch (const desktop::BackupCryptoError&) {
    throw ToolError(MSG_DAMAGED);
  } catch (const desktop::CryptoLayerError&) {
    throw ToolError(MSG_DAMAGED);
  }
  check_image(opened.image);
  return opened;
}

void check_image(const desktop::ByteBuffer& image) {
  static constexpr char SQLITE_MAGIC[] = "SQLite format 3";
  if (image.size() < 100 || !std::equal(SQLITE_MAGIC, SQLITE_MAGIC + sizeof SQLITE_MAGIC, image.begin())) {
    throw ToolError(MSG_BAD_IMAGE);
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw ToolError(MSG_BAD_IMAGE);
  }
  // A private copy that SQLite owns: the read-only image is never written.
  auto* buffer = static_cast<unsigned char*>(sqlite3_malloc64(image.size()));
  bool sound = false;
  if (buffer != nullptr) {
    std::copy(image.begin(), image.end(), buffer);
    // A database in WAL mode says so in its header (bytes 18 and 19), and an
    // in-memory copy cannot be opened in that mode. The check reads the same
    // pages either way; only this private copy is marked as a plain database.
    buffer[18] = 1;
    buffer[19] = 1;
    const auto size = static_cast<sqlite3_int64>(image.size());
    if (sqlite3_deserialize(db, "main", buffer, size, size,
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY) == SQLITE_OK) {
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK) {
        int rows = 0;
        int step = SQLITE_OK;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
          sound = (rows++ == 0) && text != nullptr && std::string_view(text) == "ok";
        }
        if (step != SQLITE_DONE) sound = false;
      }
      sqlite3_finalize(statement);
    }
  }
  sqlite3_close(db);
  if (!sound) throw ToolError(MSG_BAD_IMAGE);
}

fs::path write_beside(const fs::path& data_dir, const fs::path& backup_path, const desktop::ByteBuffer& image) {
  fs::path target = data_dir / (std::string(OPENED_PREFIX) + name_text(backup_path.stem()) + ".sqlite3");
  desktop::create_private_folders(data_dir);
  desktop::write_file_atomically(target, image.data(), image.size());
  return target;
}

std::optional<fs::path> replace_database(const desktop::AppPaths& paths, const InspectedBackup& backup,
                                         const OpenedBackup& opened, std::time_t now) {
  desktop::SingleInstanceLock lock(paths.lock_path());
  try {
    lock.acquire();
  } catch (const desktop::AlreadyRunningError&) {
    throw ToolError(MSG_RUNNING);
  }
  // The lock's destructor releases it on every way out.

  const fs::path db = paths.db_path();
  desktop::create_private_folders(paths.data);
  fs::path incoming = db;
  incoming += ".geri-yukleme.tmp";
  desktop::write_file_synced(incoming, opened.image.data(), opened.image.size());

  // Move the current database and its log files aside, all under one dated
  // name, so they still open together; then the image takes the name.
  std::optional<fs::path> kept;
  std::vector<std::pair<fs::path, fs::path>> moved;
  try {
    const std::string stamp = stamp_of(now);
    fs::path aside = paths.data / (std::string(KEPT_PREFIX) + stamp + ".sqlite3");
    for (int n = 2; fs::exists(aside); ++n) {
      aside = paths.data / (std::string(KEPT_PREFIX) + stamp + "-" + std::to_string(n) + ".sqlite3");
    }
    if (fs::exists(db)) {
      kept = aside;
      for (const char* suffix : DB_COMPANIONS) {
        if (fs::exists(with_suffix(db, suffix))) {
          fs::rename(with_suffix(db, suffix), with_suffix(aside, suffix));
          moved.emplace_back(with_suffix(db, suffix), with_suffix(aside, suffix));
        }
      }
      fs::rename(db, aside);
      moved.emplace_back(db, aside);
    }
    desktop::replace_file_synced(incoming, db);
  } catch (...) {
    std::error_code ignored;
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) fs::rename(it->second, it->first, ignored);
    fs::remove(incoming, ignored);
    throw;
  }

  // On a new computer the backup brings its own security file along, so the
  // same password unlocks the restored data and backups can be sealed again.
  if (!fs::exists(records::security_path(paths.data))) {
    desktop::write_file_atomically(records::security_path(paths.data), backup.header.data(), backup.header.size());
  }
  if (!fs::exists(desktop::config_path(paths.data))) {
    desktop::ensure_public_config(paths.data, desktop::ByteView(opened.data_key.data(), opened.data_key.size()));
  }
  return kept;
}

std::string usage() {
  return "Kullanım: orlavex-yedek <komut> [seçenekler]\n"
         "\n"
         "Orlavex'in şifreli yedeklerini listeler ve uygulama parolasıyla geri yükler.\n"
         "\n"
         "Komutlar:\n"
         "  liste              Yedekleri türü, tarihi, boyutu ve ön denetimin sonucuyla\n"
         "                     listeler (en yeni en üstte). Ön denetim parola sormaz; yalnızca\n"
         "                     başlığı ve dosya boyunu denetler.\n"
         "  ac YEDEK           Yedeği parolayla açar, denetler ve veri klasörüne\n"
         "                     'geri-yuklenen-<yedek adı>.sqlite3' adıyla yazar.\n"
         "                     'db.sqlite3' dosyasına dokunmaz.\n"
         "  geri-yukle YEDEK   Yedeği parolayla açar, denetler ve 'db.sqlite3' yerine koyar.\n"
         "                     Orlavex açıkken çalışmaz. Eski dosya\n"
         "                     'db-onceki-<tarih-saat>.sqlite3' adıyla saklanır.\n"
         "  yardim             Bu yardımı gösterir.\n"
         "\n"
         "YEDEK: yedek klasöründeki bir dosyanın adı, bir dosya yolu ya da parolayla\n"
         "açılan en yeni yedek için 'en-yeni'. Açılamayan daha yeni yedekler, adları ve\n"
         "nedenleriyle bildirilip atlanır.\n"
         "\n"
         "Seçenekler:\n"
         "  --data-dir KLASÖR  Orlavex'in '--data-dir' ile kullandığı klasör. Verilmezse\n"
         "                     programın olağan klasörü kullanılır.\n"
         "\n"
         "Parola, terminalde ekranda görünmeden sorulur; terminal yoksa standart\n"
         "girdinin ilk satırından okunur. Parola komut satırında verilemez.\n";
}

namespace {

struct Command {
  std::string name;
  std::optional<std::string> backup;
  std::optional<std::string> data_dir;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Command parse(const std::vector<std::string>& args) {
  Command command;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--data-dir") {
      if (i + 1 >= args.size()) throw UsageError("'--data-dir' bir klasör bekliyor.");
      command.data_dir = args[++i];
    } else if (arg.starts_with("--data-dir=")) {
      command.data_dir = arg.substr(std::string_view("--data-dir=").size());
    } else if (arg == "-h" || arg == "--help" || arg == "--yardim") {
      command.name = "yardim";
      return command;
    } else if (arg.starts_with("--parola")) {
      // Anything on a command line is visible to every user of the machine.
      throw UsageError("Parola komut satırında verilemez; sorulduğunda girin ya da standart girdiden verin.");
    } else if (arg.starts_with("-") && arg.size() > 1) {
      throw UsageError("Bilinmeyen seçenek: " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.empty()) throw UsageError("Bir komut verin.");
  command.name = positional.front();
  if (command.name == "liste" || command.name == "yardim") {
    if (positional.size() > 1) throw UsageError("'" + command.name + "' başka bir değer almaz.");
  } else if (command.name == "ac" || command.name == "geri-yukle") {
    if (positional.size() != 2) throw UsageError("'" + command.name + "' bir yedek adı bekliyor.");
    command.backup = positional[1];
  } else {
    throw UsageError("Bilinmeyen komut: " + command.name);
  }
  return command;
}

fs::path locate_backup(const std::string& given, const desktop::AppPaths& paths) {
  const fs::path as_given = fs::u8path(given);
  std::error_code ec;
  if (as_given.has_parent_path() || fs::is_regular_file(as_given, ec)) {
    if (fs::is_regular_file(as_given, ec)) return as_given;
  } else if (fs::is_regular_file(paths.backups / as_given, ec)) {
    return paths.backups / as_given;
  }
  throw ToolError("Yedek bulunamadı: " + given);
}

// The password, asked once and only when a backup is ready for it; wiped on
// every way out.
class Password {
 public:
  explicit Password(const PasswordSource& source) : source_(source) {}
  ~Password() {
    if (text_) crypto::_cleanse(text_->data(), text_->size());
  }
  Password(const Password&) = delete;
  Password& operator=(const Password&) = delete;

  std::string_view get() {
    if (!text_) {
      std::optional<std::string> given = source_();
      if (!given || given->empty()) throw ToolError(MSG_NO_PASSWORD);
      text_ = std::move(given);
    }
    return *text_;
  }

 private:
  const PasswordSource& source_;
  std::optional<std::string> text_;
};

struct Chosen {
  InspectedBackup backup;
  OpenedBackup opened;
};

Chosen open_given(const fs::path& path, const fs::path& data_dir, Password& password) {
  InspectedBackup backup = inspect_backup(path, data_dir);
  OpenedBackup opened = open_with_key(backup, unlock_data_key(backup, password.get(), data_dir));
  return {std::move(backup), std::move(opened)};
}

// The newest backup that opens. A newer one that fails its precheck, its
// header or its content is named with the reason and the next is tried; a
// wrong password is no fault of the backup and ends the search.
Chosen open_newest(const desktop::AppPaths& paths, Password& password, std::ostream& err) {
  auto skipped = [&err](const fs::path& path, const char* reason) {
    err << PROGRAM_NAME << ": " << name_text(path) << " atlandı: " << reason << "\n";
  };
  // The data key of the last backup unlocked: the backups of one
  // installation share it, and each derivation from the password is slow.
  std::optional<std::pair<records::PublicKeyBytes, crypto::SecretBytes>> unlocked;
  for (const BackupInfo& info : list_backups(paths.backups, paths.data)) {
    if (info.state != PrecheckState::Passed) {
      skipped(info.path, info.problem.c_str());
      continue;
    }
    std::optional<InspectedBackup> backup;
    try {
      backup = inspect_backup(info.path, paths.data);
    } catch (const ToolError& error) {
      skipped(info.path, error.what());
      continue;
    }
    if (!unlocked || unlocked->first != backup->record.backup_public_key) {
      unlocked.reset();
      unlocked.emplace(backup->record.backup_public_key, unlock_data_key(*backup, password.get(), paths.data));
    }
    try {
      OpenedBackup opened = open_with_key(*backup, unlocked->second);
      return {std::move(*backup), std::move(opened)};
    } catch (const ToolError& error) {
      skipped(info.path, error.what());
    }
  }
  throw ToolError("Yedek klasöründe açılabilecek yedek yok: " + desktop::utf8_text(paths.backups));
}

void print_list(const desktop::AppPaths& paths, std::ostream& out) {
  out << "Yedek klasörü: " << desktop::utf8_text(paths.backups) << "\n";
  const std::vector<BackupInfo> backups = list_backups(paths.backups, paths.data);
  if (backups.empty()) {
    out << "Yedek yok.\n";
    return;
  }
  out << padded("TÜR", 19) << padded("TARİH", 12) << padded("BOYUT", 10) << padded("ÖN DENETİM", 15) << "DOSYA\n";
  for (const BackupInfo& info : backups) {
    const char* state = "bozuk";
    switch (info.state) {
      case PrecheckState::Passed: state = "geçti"; break;
      case PrecheckState::Truncated: state = "kesik"; break;
      case PrecheckState::Foreign: state = "başka kurulum"; break;
      case PrecheckState::Damaged: break;
    }
    out << padded(kind_label(info.kind), 19) << padded(info.date ? desktop::_iso_date(*info.date) : "-", 12)
        << padded(size_text(info.size), 10) << padded(state, 15) << name_text(info.path) << "\n";
  }
  // "geçti" is not "sound": the content is sealed and only the password opens it.
  out << "Ön denetim parolasız yapılır ve yalnızca başlığı ve dosya boyunu okur; içeriği\n"
         "'orlavex-yedek ac' parolayla açıp denetler.\n";
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const PasswordSource& password,
        const desktop::Environ* env) {
  Command command;
  try {
    command = parse(args);
  } catch (const UsageError& error) {
    err << PROGRAM_NAME << ": " << error.what() << " Yardım için: orlavex-yedek yardim\n";
    return 2;
  }
  if (command.name == "yardim") {
    out << usage();
    return 0;
  }
  try {
    desktop::Environ own = env ? *env : desktop::process_environ();
    // The same rule as the launcher's "--data-dir": the folder becomes OX_APP_HOME.
    if (command.data_dir) own[desktop::ENV_APP_HOME] = *command.data_dir;
    const desktop::AppPaths paths = desktop::resolve_app_paths(&own);

    if (command.name == "liste") {
      print_list(paths, out);
      return 0;
    }
    Password asked(password);
    const Chosen chosen = *command.backup == NEWEST
                              ? open_newest(paths, asked, err)
                              : open_given(locate_backup(*command.backup, paths), paths.data, asked);
    const fs::path& backup_path = chosen.backup.path;
    const OpenedBackup& opened = chosen.opened;

    if (command.name == "ac") {
      const fs::path written = write_beside(paths.data, backup_path, opened.image);
      out << "Yedek açıldı ve denetlendi: " << name_text(backup_path) << "\n"
          << "Yazılan dosya: " << desktop::utf8_text(written) << "\n";
      return 0;
    }
    const std::optional<fs::path> kept = replace_database(paths, chosen.backup, opened, std::time(nullptr));
    out << "Veri dosyası geri yüklendi: " << name_text(backup_path) << "\n";
    if (kept) out << "Önceki veri dosyası saklandı: " << desktop::utf8_text(*kept) << "\n";
    return 0;
  } catch (const ToolError& error) {
    err << PROGRAM_NAME << ": " << error.what() << "\n";
  } catch (const fs::filesystem_error& error) {
    err << PROGRAM_NAME << ": Dosya işlemi başarısız (" << error.code().message() << "): " << desktop::utf8_text(error.path1())
        << "\n";
  } catch (const std::exception& error) {
    err << PROGRAM_NAME << ": Beklenmeyen hata: " << error.what() << "\n";
  }
  return 1;
}

}  // namespace yedek
