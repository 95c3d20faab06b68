// The second place for backups: a folder the user chose outside the data
// disk (a USB stick, a network folder), where every daily and manual backup
// is copied once sealed, so that a dead disk or a stolen computer does not
// take the backups along with the data.
//
// The choice is recorded in the data folder ("ikinci-yer.json"), not in the
// installation's settings: it belongs to these data and moves with them. The
// copies are the sealed containers themselves and need no private folder.
// Each copy is atomic: written under its name + ".tmp", flushed, renamed, the
// folder flushed; a copy cut short leaves at most the ".tmp" file, which the
// next copy replaces.
//
// A folder that is not there (the stick pulled out) is not an error: the
// copy says so, and the next copy catches up with what was missed.
// File system failures inside a present folder pass through as
// std::filesystem::filesystem_error. Callers serialize the calls for one
// data folder.
#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace data {

inline constexpr const char* COPY_PLACE_FILE = "ikinci-yer.json";
inline constexpr const char* COPY_LOGGER_NAME = "orlavex.backup";
// Without a copy for this long, the overview warns.
inline constexpr std::time_t COPY_WARNING_AGE = 7 * 24 * 60 * 60;

struct CopyPlace {
  std::filesystem::path folder;
  std::optional<std::time_t> last_copy;  // when a backup last reached the folder
  std::string last_copied;               // that backup's file name
};

// The recorded place, or no value when none was chosen. A record that does
// not read counts as none. Never throws for a missing file.
std::optional<CopyPlace> load_copy_place(const std::filesystem::path& data_dir);

// Records `folder` (an absolute path) as the second place; a new folder
// starts with no copy. Written atomically.
void save_copy_place(const std::filesystem::path& data_dir, const std::filesystem::path& folder);

enum class CopyState {
  NotSet,    // no folder chosen
  Absent,    // the folder is not there now: nothing copied, a warning logged
  Copied,    // at least one backup copied
  UpToDate,  // nothing was missing
};

struct CopyResult {
  CopyState state = CopyState::NotSet;
  std::vector<std::filesystem::path> copied;   // the copies' paths, oldest first
  std::vector<std::filesystem::path> removed;  // copies rotated away, see rotate_copies
};

// Copies to the second place the daily and manual backups of `backup_dir`
// that it lacks: the newest one, and every one taken since the last copy
// (the catch-up after the folder was away). A copy of the same name and
// size counts as there. Records the newest copy's time (`now`). Then the
// folder's copies are rotated (rotate_copies, today being `now`'s local day).
CopyResult copy_to_second_place(const std::filesystem::path& data_dir, const std::filesystem::path& backup_dir,
                                std::time_t now);

// Rotates the copies in the second place `folder` as the data folder's own
// backups are rotated, so that a stick does not fill up: daily copies dated
// before `today` - DEFAULT_KEEP_DAYS go, except the newest MIN_KEEP_DAILY;
// of the manual copies the newest DEFAULT_KEEP_MANUAL stay. The folder is
// the user's and may hold anything else, so only names this program writes
// there count: "gunluk-YYYY-MM-DD.oxbak" and "elle-YYYY-MM-DD-HHMMSS.oxbak"
// (with "-N" when two were taken in one second), regular files only.
// Returns the removed paths in name order. File system failures pass
// through as std::filesystem::filesystem_error.
std::vector<std::filesystem::path> rotate_copies(const std::filesystem::path& folder, std::chrono::year_month_day today);

// Copies `source` into `folder` under its own name, atomically as above.
// Returns the copy's path.
std::filesystem::path copy_file_atomically(const std::filesystem::path& source, const std::filesystem::path& folder);

}  // namespace data
