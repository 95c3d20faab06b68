#include "data/integrity.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <vector>

#include "base/durable_file.hpp"
#include "base/logging.hpp"
#include "base/path_text.hpp"
#include "base/sqlite.hpp"
#include "data/errors.hpp"
#include "data/integrity_internal.hpp"

namespace data {

namespace fs = std::filesystem;

namespace {

constexpr const char* MESSAGE = "Veri dosyası bozuk görünüyor; program veriyi korumak için açılmadı.";
constexpr const char* MESSAGE_DISK_FULL =
    "Diskte boş yer kalmadığı için veri dosyası denetlenemedi; program veriyi korumak için açılmadı.";
constexpr const char* MESSAGE_DISK_FAILED =
    "Disk okunurken ya da yazılırken hata oluştu; veri dosyası denetlenemedi ve program veriyi korumak için "
    "açılmadı.";

constexpr const char* MESSAGE_NO_ACCESS =
    "Veri dosyalarına erişilemediği için veri dosyası denetlenemedi; program veriyi korumak için açılmadı.";

// Primary result codes 0..28 in numeric order, then the two 100s.
constexpr std::array<const char*, 29> PRIMARY_NAMES = {
    "SQLITE_OK",       "SQLITE_ERROR",    "SQLITE_INTERNAL", "SQLITE_PERM",     "SQLITE_ABORT",
    "SQLITE_BUSY",     "SQLITE_LOCKED",   "SQLITE_NOMEM",    "SQLITE_READONLY", "SQLITE_INTERRUPT",
    "SQLITE_IOERR",    "SQLITE_CORRUPT",  "SQLITE_NOTFOUND", "SQLITE_FULL",     "SQLITE_CANTOPEN",
    "SQLITE_PROTOCOL", "SQLITE_EMPTY",    "SQLITE_SCHEMA",   "SQLITE_TOOBIG",   "SQLITE_CONSTRAINT",
    "SQLITE_MISMATCH", "SQLITE_MISUSE",   "SQLITE_NOLFS",    "SQLITE_AUTH",     "SQLITE_FORMAT",
    "SQLITE_RANGE",    "SQLITE_NOTADB",   "SQLITE_NOTICE",   "SQLITE_WARNING",
};

using base::sqlite::Connection;
using base::sqlite::Statement;

[[noreturn]] void raise_sqlite(sqlite3* db, int code) {
  if ((code & 0xFF) == SQLITE_NOMEM) throw std::bad_alloc();
  throw SqliteError(code & 0xFF, db ? sqlite3_errmsg(db) : sqlite3_errstr(code), db ? sqlite3_system_errno(db) : 0);
}

// The disk, not the database: SQLite's kind, refined by the system's own
// error where SQLite met one (a full disk shows as an I/O error while the
// shared-memory file is sized, or as a file that cannot be created).
base::StorageFault disk_fault(const SqliteError& error) {
  if (error.code() == SQLITE_FULL) return base::StorageFault::Full;
  const base::StorageFault fault = base::storage_fault_of_system_error(error.system_error());
  if (fault != base::StorageFault::None) return fault;
  return error.code() == SQLITE_IOERR ? base::StorageFault::Device : base::StorageFault::None;
}

// Why the files could not be used, and which one, when the failure was
// about the right to use them rather than their content.
struct AccessProblem {
  base::AccessFault fault = base::AccessFault::None;
  std::optional<fs::path> file;
  int system_error = 0;  // for a fault of None: the system's error number, if any
};

// SQLite does not say which of the database's files it could not open: each
// is opened here once more the way SQLite opens it. An unexplained refusal
// of SQLite's (its PERM, READONLY or AUTH) counts too.
std::optional<AccessProblem> probe_files(const fs::path& db_path) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    fs::path file = db_path;
    file += suffix;
    std::error_code ignored;
    if (!fs::is_regular_file(file, ignored)) continue;
    const std::error_code opened = base::read_write_open_error(file);
    if (!opened) continue;
    const base::AccessFault fault = base::access_fault_of_system_error(opened.value());
    if (fault != base::AccessFault::None) return AccessProblem{fault, file, opened.value()};
  }
  return std::nullopt;
}

std::optional<AccessProblem> access_problem(const SqliteError& error, const fs::path& db_path) {
  if (std::optional<AccessProblem> found = probe_files(db_path)) return found;
  const base::AccessFault fault = base::access_fault_of_system_error(error.system_error());
  if (fault != base::AccessFault::None) return AccessProblem{fault, std::nullopt, error.system_error()};
  switch (error.code()) {
    case SQLITE_READONLY:
      return AccessProblem{base::AccessFault::ReadOnly, std::nullopt, error.system_error()};
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return AccessProblem{base::AccessFault::Denied, std::nullopt, error.system_error()};
    default:
      return std::nullopt;
  }
}

// Runs the check; the connection closes on every way out.
std::string integrity_result(const fs::path& db_path) {
  auto [db, opened] = base::sqlite::open(db_path, SQLITE_OPEN_READWRITE);
  if (opened != SQLITE_OK) raise_sqlite(db.get(), opened);
  return integrity_check_result(db.get());
}

}  // namespace

std::string integrity_check_result(sqlite3* db) {
  sqlite3_stmt* raw_statement = nullptr;
  const int prepared = sqlite3_prepare_v2(db, "PRAGMA integrity_check(1)", -1, &raw_statement, nullptr);
  const Statement statement(raw_statement);
  if (prepared != SQLITE_OK) raise_sqlite(db, prepared);

  std::vector<std::string> rows;
  while (true) {
    const int stepped = sqlite3_step(statement.get());
    if (stepped == SQLITE_DONE) break;
    if (stepped != SQLITE_ROW) raise_sqlite(db, stepped);
    const unsigned char* text = sqlite3_column_text(statement.get(), 0);
    rows.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
  }
  return rows.empty() ? std::string() : rows.front();
}

SqliteError::SqliteError(int code, const std::string& detail, int system_error)
    : std::runtime_error(sqlite_code_name(code) + ": " + detail), _code(code), _system_error(system_error) {}

std::string SqliteError::code_name() const { return sqlite_code_name(_code); }

std::string sqlite_code_name(int code) {
  const int primary = code & 0xFF;
  if (primary >= 0 && primary < static_cast<int>(PRIMARY_NAMES.size())) return PRIMARY_NAMES[primary];
  if (primary == SQLITE_ROW) return "SQLITE_ROW";
  if (primary == SQLITE_DONE) return "SQLITE_DONE";
  return "SQLITE_ERROR_" + std::to_string(primary);
}

StartupError detail::disk_error(base::StorageFault fault, const fs::path& data_dir, std::exception_ptr cause) {
  const std::string folder = "Veri klasörü: " + base::utf8_text(data_dir) + "\n";
  if (fault == base::StorageFault::Full) {
    return StartupError(MESSAGE_DISK_FULL,
                        folder + "Bu klasörün bulunduğu diskte yer açın (gereksiz dosyaları silin ya da başka bir "
                                 "yere taşıyın) ve programı yeniden başlatın. Veri dosyası bozuk sayılmadı; yedekten "
                                 "geri yükleme yapmayın.",
                        cause);
  }
  return StartupError(MESSAGE_DISK_FAILED,
                      folder + "Bilgisayarı yeniden başlatıp programı yeniden açın; veri klasörü bir USB bellekteyse "
                               "belleği çıkarıp yeniden takın. Sorun sürerse diski okul bilişim sorumlusuna "
                               "denetletin. Veri dosyası bozuk sayılmadı; yedekten geri yükleme yapmayın.",
                      cause);
}

StartupError detail::access_error(base::AccessFault fault, const fs::path& data_dir,
                                  const std::optional<fs::path>& file, std::exception_ptr cause) {
  std::string hint = "Veri klasörü: " + base::utf8_text(data_dir) + "\n";
  if (file) hint += "Dosya: " + base::utf8_text(file->filename()) + "\n";
  switch (fault) {
    case base::AccessFault::ReadOnly:
      hint += "Neden: veri klasörünün bulunduğu disk ya da klasör salt okunur; program dosyalara yazamıyor.\n"
              "Diskin yazmaya açık olduğunu denetleyin (bir USB bellekteyse yazma korumasını kaldırın) ve "
              "programı yeniden başlatın.";
      break;
    case base::AccessFault::InUse:
      hint += "Neden: dosya başka bir program tarafından kullanılıyor.\n"
              "Veri dosyasını açık tutan programı (yedekleme, eşitleme ya da virüs tarama programı) kapatın ve "
              "programı yeniden başlatın.";
      break;
    case base::AccessFault::Denied:
    case base::AccessFault::None:
      hint += "Neden: bu kullanıcı hesabının dosyaya erişim izni yok; dosya başka bir hesaba ait olabilir.\n"
              "Dosyaların bu hesaba ait ve yazılabilir olmasını okul bilişim sorumlusuna sağlatın ve programı "
              "yeniden başlatın.";
      break;
  }
  hint += " Veri dosyası bozuk sayılmadı; yedekten geri yükleme yapmayın.";
  return StartupError(MESSAGE_NO_ACCESS, hint, cause);
}

std::string detail::hint(const std::optional<fs::path>& backup_dir) {
  if (!backup_dir) {
    // Backups are encrypted containers: a copied file never opens, so the
    // hint names the restore tool that opens one with the password.
    return "Son sağlam yedeği 'orlavex-yedek geri-yukle en-yeni' komutuyla, uygulama parolanızı girerek "
           "geri yükleyin; komut yedeği açar ve db.sqlite3 yerine koyar.";
  }
  return "Yedek klasörü: " + base::utf8_text(*backup_dir) +
         "\nEn son tarihli yedeği 'orlavex-yedek geri-yukle en-yeni' komutuyla, uygulama parolanızı "
         "girerek geri yükleyip programı yeniden açın. Bozuk dosyayı silmeyin; bir kopyasını saklayın.";
}

void ensure_database_present(const fs::path& db_path, std::initializer_list<fs::path> traces,
                             const fs::path& backup_dir) {
  if (fs::exists(fs::symlink_status(db_path))) return;
  const bool used = std::any_of(traces.begin(), traces.end(), [](const fs::path& trace) { return fs::exists(trace); });
  if (!used) return;
  base::get_logger(INTEGRITY_LOGGER_NAME).error("Veri dosyası yok, ama veri klasörü daha önce kullanılmış.");
  throw DatabaseMissingError(
      "Veri dosyası (db.sqlite3) bulunamadı, ama bu klasörde daha önce kullanılmış verinin izleri var. Program, "
      "boş bir veri dosyasıyla açılıp eski yedekleri sırayla silmemek için açılmadı.",
      "Veri klasörü: " + base::utf8_text(db_path.parent_path()) + "\nYedek klasörü: " +
          base::utf8_text(backup_dir) +
          "\nVeri dosyasını başka bir yere taşıdıysanız yerine koyun. Taşımadıysanız en son yedeği "
          "'orlavex-yedek geri-yukle en-yeni' komutuyla, uygulama parolanızı girerek geri yükleyip programı "
          "yeniden açın.");
}

void check_database_integrity(const fs::path& db_path, const std::optional<fs::path>& backup_dir) {
  // At the first launch the migration creates the database; opening it here
  // would leave an empty file behind.
  if (!fs::exists(db_path)) return;
  base::Logger& log = base::get_logger(INTEGRITY_LOGGER_NAME);
  std::string result;
  try {
    result = integrity_result(db_path);
  } catch (const SqliteError& error) {
    // The kind only: SQLite's text may quote data or name the path.
    log.error("Bütünlük denetimi açılamadı: %s", error.code_name());
    // A check that could not run for want of space or a sound device says
    // nothing about the data: sending the user to a backup would put older
    // data over data that may well be sound.
    // Nor does a check that was refused the files: a restore would put the
    // day's backup over rows that are still sound where they lie.
    const base::StorageFault fault = disk_fault(error);
    if (error.code() == SQLITE_FULL || base::storage_fault_of_system_error(error.system_error()) != base::StorageFault::None) {
      throw detail::disk_error(fault, db_path.parent_path(), std::current_exception());
    }
    if (const std::optional<AccessProblem> access = access_problem(error, db_path)) {
      throw detail::access_error(access->fault, db_path.parent_path(), access->file, std::current_exception());
    }
    if (fault != base::StorageFault::None) {
      throw detail::disk_error(fault, db_path.parent_path(), std::current_exception());
    }
    throw DatabaseCorruptError(MESSAGE, detail::hint(backup_dir), std::current_exception());
  }
  if (result != "ok") {
    log.error("Bütünlük denetimi başarısız.");
    throw DatabaseCorruptError(MESSAGE, detail::hint(backup_dir));
  }
  // SQLite falls back to reading what it may not write, and the check then
  // passes; the steps after it would fail on their first write, with advice
  // meant for a failed migration.
  if (const std::optional<AccessProblem> access = probe_files(db_path)) {
    log.error("Veri dosyalarına erişilemedi (sistem hatası %d).", access->system_error);
    throw detail::access_error(access->fault, db_path.parent_path(), access->file, nullptr);
  }
}

}  // namespace data
