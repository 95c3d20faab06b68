#include "tools/orlavex-yedek/replace.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "backup_format/backup_crypto.hpp"
#include "base/durable_file.hpp"
#include "base/local_time.hpp"
#include "base/private_files.hpp"
#include "data/errors.hpp"
#include "data/lock.hpp"
#include "data/restore_journal.hpp"
#include "tools/orlavex-yedek/messages.hpp"
#include "tools/orlavex-yedek/precheck.hpp"

namespace yedek {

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
bool taken(const std::vector<data::SecuritySwap>& swaps, const fs::path& aside) {
  if (fs::exists(aside)) return true;
  return std::any_of(swaps.begin(), swaps.end(), [](const data::SecuritySwap& swap) { return fs::exists(swap.aside); });
}

// A backup of another installation (or one restored where no security file
// is) brings its own security file and key: only they open its encrypted
// fields, and later backups must open with the same password as it did.
bool brings_security(const fs::path& data_dir, const InspectedBackup& backup) {
  try {
    const std::optional<records::SecurityRecord> local = records::load_security(data_dir);
    if (!local || local->backup_public_key != backup.record.backup_public_key) return true;
  } catch (const records::SecurityFormatError&) {
    return true;
  }
  const std::optional<records::PublicKeyBytes> installed = installed_key(data_dir);
  return installed && *installed != backup.record.backup_public_key;
}

}  // namespace

fs::path write_beside(const fs::path& data_dir, const fs::path& backup_path, const backup_format::ByteBuffer& image) {
  fs::path target = data_dir / (std::string(OPENED_PREFIX) + file_name_text(backup_path.stem()) + ".sqlite3");
  base::create_private_folders(data_dir);
  base::write_file_atomically(target, image.data(), image.size());
  return target;
}

std::optional<fs::path> replace_database(const data::AppPaths& paths, const InspectedBackup& backup,
                                         const OpenedBackup& opened, std::time_t now, const RestoreStepHook& step,
                                         bool* security_changed) {
  data::SingleInstanceLock lock(paths.lock_path());
  try {
    lock.acquire();
  } catch (const data::AlreadyRunningError&) {
    throw ToolError(MSG_RUNNING);
  }
  // The lock's destructor releases it on every way out.
  // `step` stands for a process killed right after the named step: the
  // journal alone must then bring the data back together.
  auto go_on = [&step](const char* name) { return !step || step(name); };

  const fs::path db = paths.db_path();
  base::create_private_folders(paths.data);
  // A restore cut short before: its old files back first, or its image kept.
  data::finish_interrupted_restore(db);

  const fs::path incoming = data::restore_incoming_path(db);
  const bool with_security = brings_security(paths.data, backup);
  std::optional<fs::path> kept;
  try {
    base::write_file_synced(incoming, opened.image.data(), opened.image.size());
    if (!go_on("goruntu-yazildi")) return std::nullopt;

    const std::string stamp = stamp_of(now);
    fs::path aside = paths.data / (std::string(KEPT_PREFIX) + stamp + ".sqlite3");
    for (int n = 2; taken(data::security_swaps(paths.data, aside), aside); ++n) {
      aside = paths.data / (std::string(KEPT_PREFIX) + stamp + "-" + std::to_string(n) + ".sqlite3");
    }
    const std::vector<data::SecuritySwap> swaps =
        with_security ? data::security_swaps(paths.data, aside) : std::vector<data::SecuritySwap>{};
    if (with_security) {
      const backup_format::ByteView data_key(opened.data_key.data(), opened.data_key.size());
      const std::string key_text =
          backup_format::detail::key_file_text({backup_format::public_key_bytes(data_key)});
      base::write_file_synced(swaps[0].incoming, backup.header.data(), backup.header.size());
      base::write_file_synced(swaps[1].incoming, key_text.data(), key_text.size());
      if (!go_on("guvenlik-yazildi")) return std::nullopt;
    }

    // Move the current database and its log files aside, all under one dated
    // name, so they still open together; then the image takes the name. The
    // journal says where they went before the first of them moves.
    data::write_restore_journal(db, aside, with_security);
    if (!go_on("gunluk-yazildi")) return std::nullopt;
    if (fs::exists(db)) {
      kept = aside;
      for (const char* suffix : data::DB_COMPANION_SUFFIXES) {
        if (fs::exists(with_suffix(db, suffix))) {
          base::replace_file_synced(with_suffix(db, suffix), with_suffix(aside, suffix));
          if (!go_on(suffix)) return std::nullopt;
        }
      }
      base::replace_file_synced(db, aside);
      if (!go_on("eski-tasindi")) return std::nullopt;
    }
    // The backup's password and key before its data: the image taking the
    // name is the one step that makes the restore whole.
    for (const data::SecuritySwap& swap : swaps) {
      if (fs::exists(swap.target)) {
        base::replace_file_synced(swap.target, swap.aside);
        if (!go_on("guvenlik-tasindi")) return std::nullopt;
      }
      base::replace_file_synced(swap.incoming, swap.target);
      if (!go_on("guvenlik-yerlestirildi")) return std::nullopt;
    }
    base::replace_file_synced(incoming, db);
    if (!go_on("yerlestirildi")) return std::nullopt;
    data::remove_restore_journal(db);
  } catch (...) {
    // The same way back as after a kill.
    try {
      data::finish_interrupted_restore(db);
    } catch (...) {
      // The journal stays; the next start rolls back.
    }
    throw;
  }

  // The same installation's backup on a computer that lost only its key file.
  if (!fs::exists(backup_format::config_path(paths.data))) {
    backup_format::ensure_public_config(paths.data, backup_format::ByteView(opened.data_key.data(), opened.data_key.size()));
  }
  if (security_changed) *security_changed = with_security;
  return kept;
}

}  // namespace yedek
