// orlavex-yedek: lists the encrypted backups of an Orlavex installation and
// turns one back into a database with the application password.
//
// A backup carries, in the clear, the security file that was current when it
// was taken (its recovery header). The password and that header's Argon2id
// cost and salt give the wrapping key; it opens the wrapped data key; the data
// key opens the container. If the password has changed since, the data
// folder's own security files are tried as well: they wrap the same data key.
//
// Nothing in the data folder changes until a backup has been opened and its
// image has passed SQLite's integrity check. "ac" then writes the image beside
// the data under a name of its own; only "geri-yukle" puts it in place of
// "db.sqlite3", and only while it holds the launcher's single-instance lock,
// keeping the replaced file (with its "-wal" and "-shm") under a dated name.
//
// Every failure the user can meet is a ToolError with one Turkish line.
// File system failures and other errors pass through as they are; `run`
// turns them into one line as well.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "backend/records/security_store.hpp"
#include "backend/shared/crypto/crypto.hpp"
#include "desktop/backup.hpp"
#include "desktop/environ.hpp"
#include "desktop/paths.hpp"

namespace yedek {

inline constexpr const char* PROGRAM_NAME = "orlavex-yedek";
inline constexpr const char* NEWEST = "en-yeni";
inline constexpr const char* OPENED_PREFIX = "geri-yuklenen-";
inline constexpr const char* KEPT_PREFIX = "db-onceki-";

inline constexpr const char* MSG_WRONG_PASSWORD = "Parola yanlış; yedek açılamadı.";
inline constexpr const char* MSG_DAMAGED = "Yedek dosyası bozuk; içeriği doğrulanamadı.";
inline constexpr const char* MSG_FOREIGN =
    "Bu yedek başka bir Orlavex kurulumuna ait; bu veri klasörüyle açılamaz.";
inline constexpr const char* MSG_NO_HEADER = "Yedekte parola bilgisi yok; bu yedek parolayla açılamaz.";
inline constexpr const char* MSG_BAD_IMAGE = "Yedekteki veri dosyası sağlam değil; geri yüklenmedi.";
inline constexpr const char* MSG_RUNNING = "Orlavex açıkken geri yükleme yapılamaz; önce programı kapatın.";
inline constexpr const char* MSG_NO_PASSWORD = "Parola girilmedi.";
inline constexpr const char* MSG_TRUNCATED = "Yedek dosyasının boyu tutmuyor; dosya yarıda kesilmiş olabilir.";

// A failure with one Turkish line for the user.
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class BackupKind { Daily, PreMigrate, PrePassword, Other };
// "günlük", "güncelleme öncesi", "parola öncesi", "diğer".
const char* kind_label(BackupKind kind);
BackupKind kind_of(const std::filesystem::path& path);

// What can be told of a container without the password. Its content is
// authenticated only by the data key, so no listing can call it sound.
enum class PrecheckState {
  Passed,     // a header of this installation, and a length that fits a database
  Truncated,  // a sound header, but the length fits no database: cut short (or grown)
  Damaged,    // not a container, or a header that cannot be read
  Foreign,    // the header of another installation
};

struct BackupInfo {
  std::filesystem::path path;
  BackupKind kind = BackupKind::Other;
  std::optional<desktop::Date> date;
  std::uintmax_t size = 0;
  std::filesystem::file_time_type modified{};
  PrecheckState state = PrecheckState::Damaged;
  std::string problem;  // Turkish, when the precheck did not pass
};

// The ".oxbak" files of `backup_dir`, newest first (date in the name, then
// modification time, then name). Each is prechecked: its recovery header is
// read and checked against the key file of `data_dir`, and its length
// against the header's (a database image is a whole number of pages of at
// least 512 bytes, and encryption keeps the length). Nothing else is read.
// A missing folder gives an empty list.
std::vector<BackupInfo> list_backups(const std::filesystem::path& backup_dir, const std::filesystem::path& data_dir);

// A container read and checked before any password is asked for.
struct InspectedBackup {
  std::filesystem::path path;
  desktop::ByteBuffer container;
  records::SecurityRecord record;
  desktop::ByteBuffer header;  // the embedded security file, as stored
};

// Reads the container, takes its recovery header and reads it as a security
// file. ToolError: unreadable file, not a container or a damaged header
// (MSG_NO_HEADER when it has none), MSG_FOREIGN when `data_dir` holds a key
// file of another data key, and MSG_TRUNCATED for a length that fits no
// database image.
InspectedBackup inspect_backup(const std::filesystem::path& path, const std::filesystem::path& data_dir);

struct OpenedBackup {
  desktop::ByteBuffer image;
  backend::shared::crypto::SecretBytes data_key;
};

// Turns the password into the data key (the embedded header first, then the
// data folder's security files of the same data key), opens the container and
// checks the image. ToolError: MSG_WRONG_PASSWORD, MSG_DAMAGED, MSG_BAD_IMAGE.
OpenedBackup open_backup(const InspectedBackup& backup, std::string_view password,
                         const std::filesystem::path& data_dir);

// The two halves of open_backup. unlock_data_key: ToolError(MSG_WRONG_PASSWORD).
// open_with_key: ToolError(MSG_DAMAGED or MSG_BAD_IMAGE).
backend::shared::crypto::SecretBytes unlock_data_key(const InspectedBackup& backup, std::string_view password,
                                                     const std::filesystem::path& data_dir);
OpenedBackup open_with_key(const InspectedBackup& backup, backend::shared::crypto::SecretBytes data_key);

// Throws ToolError(MSG_BAD_IMAGE) unless `image` is an SQLite database on
// which "PRAGMA integrity_check" reports "ok".
void check_image(const desktop::ByteBuffer& image);

// Writes the image as data_dir / "geri-yuklenen-<backup name>.sqlite3"
// (atomically) and returns that path. "db.sqlite3" is not touched.
std::filesystem::path write_beside(const std::filesystem::path& data_dir, const std::filesystem::path& backup_path,
                                   const desktop::ByteBuffer& image);

// Puts the image in place of "db.sqlite3" while holding the single-instance
// lock (ToolError(MSG_RUNNING) when a launcher holds it). An existing
// database with its "-wal", "-shm" and "-journal" files is kept as
// "db-onceki-YYYY-MM-DD-HHMMSS.sqlite3" (+ the same suffixes) of `now`; a
// stale log file must never be replayed into the restored database. When the
// data folder lacks "guvenlik.json" or "yedekleme.json" (a new computer),
// they are made from the backup, so the password and the backups work again.
// Returns the kept database's path, or no value when there was none.
std::optional<std::filesystem::path> replace_database(const desktop::AppPaths& paths, const InspectedBackup& backup,
                                                      const OpenedBackup& opened, std::time_t now);

// Asks for the password; no value when none was given (end of input).
using PasswordSource = std::function<std::optional<std::string>()>;

// The whole command: `args` without the program name. Output on `out`,
// failures as one line on `err`. Returns 0, 1 for a failure, 2 for a usage
// error. `env` (null: process environment) locates the folders as the
// launcher does; "--data-dir" overrides it as the launcher's option does.
// "en-yeni" is the newest backup that opens with the password: each newer
// one that does not is named on `err` with its reason, one line each. A
// wrong password ends the search at once: it is no fault of the backup.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const PasswordSource& password,
        const desktop::Environ* env = nullptr);

// The help text.
std::string usage();

}  // namespace yedek
