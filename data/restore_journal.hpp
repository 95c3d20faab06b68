// The journal that makes a restore all or nothing.
//
// A restore puts a backup's image in place of "db.sqlite3" in several steps:
// the image is written beside it as "db.sqlite3.geri-yukleme.tmp", the
// database and its "-wal", "-shm" and "-journal" files are moved aside under
// one dated name, and the image takes the database's name. A process killed
// between those steps would leave a database without its log (rows lost in
// silence), a log beside an image it does not belong to, or a plain copy of
// the data lying about. So, before the first move, the restore writes a
// journal ("db.sqlite3.geri-yukleme-gunlugu") naming where the old files go, and
// removes it once the image is in place. Whoever next takes the
// single-instance lock (the launcher's start, the restore tool) reads it:
//
//   image still waiting beside the database -> the old files are moved back
//                                              and the image is removed
//   image already in place                  -> only the journal is removed
//
// (and the same for the security file and backup key when the restore
// brings another installation's along: see SecuritySwap)
//
// and a waiting image without a journal (killed while it was written) is
// removed too. Each step is a durable rename or removal, and recovery is
// itself safe to cut short: it is simply run again.
//
// Callers hold the single-instance lock. File system failures throw
// std::filesystem::filesystem_error.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace data {

inline constexpr const char* RESTORE_INCOMING_SUFFIX = ".geri-yukleme.tmp";
inline constexpr const char* RESTORE_JOURNAL_SUFFIX = ".geri-yukleme-gunlugu";
// The database's companion files, moved along with it.
inline constexpr const char* DB_COMPANION_SUFFIXES[] = {"-wal", "-shm", "-journal"};

// db_path + RESTORE_INCOMING_SUFFIX and db_path + RESTORE_JOURNAL_SUFFIX.
std::filesystem::path restore_incoming_path(const std::filesystem::path& db_path);
std::filesystem::path restore_journal_path(const std::filesystem::path& db_path);

// Writes the journal durably: the old database goes to `aside` (in the same
// folder), its companions to `aside` with the same suffixes. With
// `with_security`, the restore also puts another installation's security
// file and backup key in place (see SecuritySwap).
void write_restore_journal(const std::filesystem::path& db_path, const std::filesystem::path& aside,
                           bool with_security = false);

// The security file and the backup key that a restore of another
// installation's backup brings along, as one more part of the same all or
// nothing: each is written beside its target as <name> +
// RESTORE_INCOMING_SUFFIX, the current one goes aside, the new one takes the
// name, all before the database's image does.
struct SecuritySwap {
  std::filesystem::path target;    // "guvenlik.json" or "yedekleme.json"
  std::filesystem::path incoming;  // target + RESTORE_INCOMING_SUFFIX
  std::filesystem::path aside;     // "guvenlik-onceki-<stamp>.json", "yedekleme-onceki-<stamp>.json"
};
// The two swaps for a database kept as `aside` ("db-onceki-<stamp>.sqlite3").
std::vector<SecuritySwap> security_swaps(const std::filesystem::path& data_dir, const std::filesystem::path& aside);

// Removes the journal; the restore is then complete.
void remove_restore_journal(const std::filesystem::path& db_path);

enum class RestoreRecovery {
  Nothing,     // no journal and no waiting image
  Cleaned,     // a waiting image without a journal was removed
  RolledBack,  // the old database and its companions are back in place
  Completed,   // the image was in place; the journal is gone
};

// Finishes or rolls back an interrupted restore as described above.
RestoreRecovery finish_interrupted_restore(const std::filesystem::path& db_path);

// A Turkish line for the log about what recovery did, or no value for Nothing.
std::optional<std::string> restore_recovery_note(RestoreRecovery recovery);

}  // namespace data
