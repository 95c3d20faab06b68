// Putting an opened backup to use: beside the data under a name of its own
// ("ac"), or in place of "db.sqlite3" ("geri-yukle").
//
// Nothing in the data folder changes until a backup has been opened and its
// image has passed SQLite's integrity check (open_backup.hpp). Only
// replace_database touches "db.sqlite3", and only while it holds the
// launcher's single-instance lock, keeping the replaced file (with its
// "-wal" and "-shm") under a dated name, through the restore journal
// (data/restore_journal.hpp): a restore killed at any step leaves the
// whole old state or the whole new one for whoever next takes the lock.
//
// Collaborators: the single-instance lock (data/lock.hpp), the durable
// file writes (base/durable_file.hpp), the key file
// (backup_format/backup_crypto.hpp) and the security store. File system failures
// pass through as std::filesystem::filesystem_error.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "data/paths.hpp"
#include "tools/orlavex-yedek/open_backup.hpp"

namespace yedek {

// Writes the image as data_dir / "geri-yuklenen-<backup name>.sqlite3"
// (atomically) and returns that path. "db.sqlite3" is not touched.
std::filesystem::path write_beside(const std::filesystem::path& data_dir, const std::filesystem::path& backup_path,
                                   const backup_format::ByteBuffer& image);

// Puts the image in place of "db.sqlite3" while holding the single-instance
// lock (ToolError(MSG_RUNNING) when a launcher holds it), after finishing a
// restore that was cut short. An existing
// database with its "-wal", "-shm" and "-journal" files is kept as
// "db-onceki-YYYY-MM-DD-HHMMSS.sqlite3" (+ the same suffixes) of `now`; a
// stale log file must never be replayed into the restored database. When the
// data folder lacks "guvenlik.json" (a new computer) or holds another
// installation's, the backup's own security file and backup key take the
// place of "guvenlik.json" and "yedekleme.json" within the same all or
// nothing (the current ones kept as "guvenlik-onceki-<stamp>.json" and
// "yedekleme-onceki-<stamp>.json"), so the encrypted fields and later
// backups open with the backup's password; `security_changed` then says so.
// A missing "yedekleme.json" alone is made from the data key.
// Returns the kept database's path, or no value when there was none.
// Called after each step of the replacement with the step's name; a false
// answer ends the replacement right there, with no clean-up, as a killed
// process would (for tests of the recovery).
using RestoreStepHook = std::function<bool(std::string_view step)>;

std::optional<std::filesystem::path> replace_database(const data::AppPaths& paths, const InspectedBackup& backup,
                                                      const OpenedBackup& opened, std::time_t now,
                                                      const RestoreStepHook& step = {},
                                                      bool* security_changed = nullptr);

}  // namespace yedek
