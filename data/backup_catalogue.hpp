// The catalogue of backups: which ".oxbak" files a backup folder holds, of
// which kind and date, and what the precheck (backup_precheck.hpp) says of each.
// Nothing here asks for the password or reads more than a header.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/backup.hpp"

namespace data {

enum class BackupKind { Daily, PreMigrate, PrePassword, Manual, Other };
// "günlük", "güncelleme öncesi", "parola değişikliği öncesi", "elle alınan",
// "diğer": the words the Yedekler screen shows for the kind codes below, so
// that the console and the window name a backup alike.
const char* kind_label(BackupKind kind);
// The kind as the window's routes send it: "gunluk", "guncelleme_oncesi",
// "parola_oncesi", "elle", "diger".
const char* kind_code(BackupKind kind);
// The kind a backup's file name tells.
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
  std::optional<Date> date;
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
// A missing folder gives an empty list. File system errors while walking the
// folder are thrown as std::filesystem::filesystem_error.
std::vector<BackupInfo> list_backups(const std::filesystem::path& backup_dir, const std::filesystem::path& data_dir);

}  // namespace data
