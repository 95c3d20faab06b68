#include "data/restore.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "backup_format/backup_crypto.hpp"
#include "base/durable_file.hpp"
#include "base/local_time.hpp"
#include "base/private_files.hpp"
#include "base/text_file.hpp"
#include "data/errors.hpp"
#include "data/lock.hpp"
#include "data/restore_journal.hpp"
#include "data/backup_messages.hpp"
#include "data/backup_precheck.hpp"

namespace security = backend::shared::security;

namespace data {

namespace fs = std::filesystem;

namespace {

std::string stamp_of(std::time_t now) {
  const std::tm local = base::local_tm(now);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

fs::path with_suffix(const fs::path& path, const char* suffix) {
  fs::path result = path;
  result += suffix;
  return result;
}

// True when any name a restore would keep old files under is taken.
bool taken(const std::vector<SecuritySwap>& swaps, const fs::path& aside) {
  if (fs::exists(aside)) return true;
  return std::any_of(swaps.begin(), swaps.end(), [](const SecuritySwap& swap) { return fs::exists(swap.aside); });
}

// A backup of another installation (or one restored where no security file
// is) brings its own security file and key: only they open its encrypted
// fields, and later backups must open with the same password as it did.
bool brings_security_of(const fs::path& data_dir, const security::PublicKeyBytes& key) {
  try {
    const std::optional<security::SecurityRecord> local = security::load_security(data_dir);
    if (!local || local->backup_public_key != key) return true;
  } catch (const security::SecurityFormatError&) {
    return true;
  }
  const std::optional<security::PublicKeyBytes> installed = installed_key(data_dir);
  return installed && *installed != key;
}

// What a replacement puts in place: the checked image, the backup's security
// file (its recovery header) and the backup key that file records.
struct Incoming {
  ByteView image;
  ByteView header;
  security::PublicKeyBytes public_key{};
};

std::string key_text_of(const security::PublicKeyBytes& key) {
  return backup_format::key_file_text(backup_format::X25519PublicKey{key});
}

// The replacement itself; the caller holds the lock. `placed` runs once the
// image has the database's name, before the journal goes. Returns whether it
// ran to its end (false: the hook stopped it, as a kill would).
bool swap_in(const AppPaths& paths, const Incoming& source, std::time_t now, const RestoreStepHook& step,
             std::optional<fs::path>& kept, bool& with_security, const std::function<void()>& placed = {}) {
  // `step` stands for a process killed right after the named step: the
  // journal alone must then bring the data back together.
  auto go_on = [&step](const char* name) { return !step || step(name); };

  const fs::path db = paths.db_path();
  base::create_private_folders(paths.data);
  // A restore cut short before: its old files back first, or its image kept.
  finish_interrupted_restore(db);

  const fs::path incoming = restore_incoming_path(db);
  with_security = brings_security_of(paths.data, source.public_key);
  try {
    base::write_file_synced(incoming, source.image.data(), source.image.size());
    if (!go_on("goruntu-yazildi")) return false;

    const std::string stamp = stamp_of(now);
    fs::path aside = paths.data / (std::string(KEPT_PREFIX) + stamp + ".sqlite3");
    for (int n = 2; taken(security_swaps(paths.data, aside), aside); ++n) {
      aside = paths.data / (std::string(KEPT_PREFIX) + stamp + "-" + std::to_string(n) + ".sqlite3");
    }
    const std::vector<SecuritySwap> swaps =
        with_security ? security_swaps(paths.data, aside) : std::vector<SecuritySwap>{};
    if (with_security) {
      const std::string key_text = key_text_of(source.public_key);
      base::write_file_synced(swaps[0].incoming, source.header.data(), source.header.size());
      base::write_file_synced(swaps[1].incoming, key_text.data(), key_text.size());
      if (!go_on("guvenlik-yazildi")) return false;
    }

    // Move the current database and its log files aside, all under one dated
    // name, so they still open together; then the image takes the name. The
    // journal says where they went before the first of them moves.
    write_restore_journal(db, aside, with_security);
    if (!go_on("gunluk-yazildi")) return false;
    if (fs::exists(db)) {
      kept = aside;
      for (const char* suffix : DB_COMPANION_SUFFIXES) {
        if (fs::exists(with_suffix(db, suffix))) {
          base::replace_file_synced(with_suffix(db, suffix), with_suffix(aside, suffix));
          if (!go_on(suffix)) return false;
        }
      }
      base::replace_file_synced(db, aside);
      if (!go_on("eski-tasindi")) return false;
    }
    // The backup's password and key before its data: the image taking the
    // name is the one step that makes the restore whole.
    for (const SecuritySwap& swap : swaps) {
      if (fs::exists(swap.target)) {
        base::replace_file_synced(swap.target, swap.aside);
        if (!go_on("guvenlik-tasindi")) return false;
      }
      base::replace_file_synced(swap.incoming, swap.target);
      if (!go_on("guvenlik-yerlestirildi")) return false;
    }
    base::replace_file_synced(incoming, db);
    if (!go_on("yerlestirildi")) return false;
    if (placed) {
      placed();
      if (!go_on("istek-silindi")) return false;
    }
    remove_restore_journal(db);
  } catch (...) {
    // The same way back as after a kill.
    try {
      finish_interrupted_restore(db);
    } catch (...) {
      // The journal stays; the next start rolls back.
    }
    throw;
  }

  // The same installation's backup on a computer that lost only its key file.
  if (!fs::exists(backup_format::config_path(paths.data))) {
    const std::string key_text = key_text_of(source.public_key);
    base::write_file_atomically(backup_format::config_path(paths.data), key_text.data(), key_text.size());
  }
  return true;
}

fs::path request_path(const AppPaths& paths, const char* tail = "") {
  fs::path path = paths.db_path();
  path += RESTORE_REQUEST_SUFFIX;
  path += tail;
  return path;
}
fs::path request_image_path(const AppPaths& paths) { return request_path(paths, ".sqlite3"); }
fs::path request_header_path(const AppPaths& paths) { return request_path(paths, ".guvenlik.json"); }

constexpr std::string_view REQUEST_HEADER = "orlavex-geri-yukleme-istegi 1\n";

void remove_if_there(const fs::path& path) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec))) fs::remove(path);
}

}  // namespace

fs::path write_beside(const fs::path& data_dir, const fs::path& backup_path, const backup_format::ByteBuffer& image) {
  fs::path target = data_dir / (std::string(OPENED_PREFIX) + file_name_text(backup_path.stem()) + ".sqlite3");
  base::create_private_folders(data_dir);
  base::write_file_atomically(target, image.data(), image.size());
  return target;
}

bool restore_brings_security(const fs::path& data_dir, const InspectedBackup& backup) {
  return brings_security_of(data_dir, backup.record.backup_public_key);
}

std::optional<fs::path> replace_database(const AppPaths& paths, const InspectedBackup& backup,
                                         const OpenedBackup& opened, std::time_t now, const RestoreStepHook& step,
                                         bool* security_changed) {
  SingleInstanceLock lock(paths.lock_path());
  try {
    lock.acquire();
  } catch (const AlreadyRunningError&) {
    throw BackupError(MSG_RUNNING);
  }
  // The lock's destructor releases it on every way out.
  std::optional<fs::path> kept;
  bool with_security = false;
  const Incoming source{ByteView(opened.image.data(), opened.image.size()),
                        ByteView(backup.header.data(), backup.header.size()), backup.record.backup_public_key};
  if (!swap_in(paths, source, now, step, kept, with_security)) return std::nullopt;
  if (security_changed) *security_changed = with_security;
  return kept;
}

void request_restore(const AppPaths& paths, const InspectedBackup& backup, const OpenedBackup& opened,
                     const RestoreStepHook& step) {
  auto go_on = [&step](const char* name) { return !step || step(name); };
  base::create_private_folders(paths.data);
  // An earlier request is withdrawn first: its marker must never stand
  // beside files of another backup.
  cancel_restore_request(paths);
  try {
    base::write_file_synced(request_image_path(paths), opened.image.data(), opened.image.size());
    if (!go_on("istek-goruntu-yazildi")) return;
    base::write_file_synced(request_header_path(paths), backup.header.data(), backup.header.size());
    if (!go_on("istek-guvenlik-yazildi")) return;
    const std::string marker = std::string(REQUEST_HEADER) + file_name_text(backup.path) + "\n";
    base::write_file_atomically(request_path(paths), marker.data(), marker.size());
    go_on("istek-yazildi");
  } catch (...) {
    try {
      cancel_restore_request(paths);
    } catch (...) {
      // Without the marker the files are removed at the next start.
    }
    throw;
  }
}

bool restore_requested(const AppPaths& paths) {
  std::error_code ec;
  return fs::is_regular_file(request_path(paths), ec);
}

void cancel_restore_request(const AppPaths& paths) {
  fs::path unfinished = request_path(paths);
  unfinished += ".tmp";
  for (const fs::path& file : {request_path(paths), unfinished, request_header_path(paths), request_image_path(paths)}) {
    remove_if_there(file);
  }
}

RequestedRestore finish_requested_restore(const AppPaths& paths, std::time_t now, const RestoreStepHook& step) {
  RequestedRestore result;
  if (!restore_requested(paths)) {
    std::error_code ec;
    bool stray = false;
    for (const fs::path& file : {request_header_path(paths), request_image_path(paths)}) {
      stray = stray || fs::exists(fs::symlink_status(file, ec));
    }
    if (!stray) return result;
    cancel_restore_request(paths);
    result.outcome = RequestedRestore::Outcome::Discarded;
    result.note = "Yarıda kalan bir geri yükleme isteğinin dosyaları silindi; veri dosyası değişmedi.";
    return result;
  }
  const std::optional<std::string> marker = base::read_small_file(request_path(paths), 64 * 1024);
  ByteBuffer image;
  ByteBuffer header;
  security::SecurityRecord record;
  try {
    if (!marker || !marker->starts_with(REQUEST_HEADER)) throw BackupError(MSG_DAMAGED);
    image = base::read_file_bytes(request_image_path(paths));
    header = base::read_file_bytes(request_header_path(paths));
    record = header_record(header, std::nullopt);
    check_image(image);
  } catch (const std::exception&) {
    cancel_restore_request(paths);
    result.outcome = RequestedRestore::Outcome::Discarded;
    result.note = "İstenen geri yükleme yapılmadı: bekleyen yedek görüntüsü okunamadı ya da sağlam değil; veri dosyası "
                  "değişmedi.";
    return result;
  }
  const std::string name = marker->substr(REQUEST_HEADER.size(), marker->find('\n', REQUEST_HEADER.size()) -
                                                                     REQUEST_HEADER.size());
  const Incoming source{ByteView(image.data(), image.size()), ByteView(header.data(), header.size()),
                        record.backup_public_key};
  try {
    if (!swap_in(paths, source, now, step, result.kept, result.security_changed,
                 [&paths] { cancel_restore_request(paths); })) {
      return result;
    }
  } catch (const std::exception& error) {
    try {
      cancel_restore_request(paths);
    } catch (...) {
    }
    result.outcome = RequestedRestore::Outcome::Failed;
    result.note = "İstenen geri yükleme yapılamadı (" + std::string(error.what()) + "); önceki veri dosyası yerinde.";
    return result;
  }
  result.outcome = RequestedRestore::Outcome::Restored;
  result.note = "İstenen geri yükleme yapıldı: " + name + " yedeği veri dosyası oldu" +
                (result.kept ? "; önceki veri dosyası " + file_name_text(*result.kept) + " adıyla saklandı." : ".");
  return result;
}

}  // namespace data
