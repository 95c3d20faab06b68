#include "tools/orlavex-yedek/replace.hpp"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "backup_format/backup_crypto.hpp"
#include "base/durable_file.hpp"
#include "base/local_time.hpp"
#include "base/private_files.hpp"
#include "desktop/errors.hpp"
#include "desktop/lock.hpp"
#include "tools/orlavex-yedek/messages.hpp"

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

constexpr const char* DB_COMPANIONS[] = {"-wal", "-shm", "-journal"};

fs::path with_suffix(const fs::path& path, const char* suffix) {
  fs::path result = path;
  result += suffix;
  return result;
}

}  // namespace

fs::path write_beside(const fs::path& data_dir, const fs::path& backup_path, const backup_format::ByteBuffer& image) {
  fs::path target = data_dir / (std::string(OPENED_PREFIX) + file_name_text(backup_path.stem()) + ".sqlite3");
  base::create_private_folders(data_dir);
  base::write_file_atomically(target, image.data(), image.size());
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
  base::create_private_folders(paths.data);
  fs::path incoming = db;
  incoming += ".geri-yukleme.tmp";
  base::write_file_synced(incoming, opened.image.data(), opened.image.size());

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
    base::replace_file_synced(incoming, db);
  } catch (...) {
    std::error_code ignored;
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) fs::rename(it->second, it->first, ignored);
    fs::remove(incoming, ignored);
    throw;
  }

  // On a new computer the backup brings its own security file along, so the
  // same password unlocks the restored data and backups can be sealed again.
  if (!fs::exists(records::security_path(paths.data))) {
    base::write_file_atomically(records::security_path(paths.data), backup.header.data(), backup.header.size());
  }
  if (!fs::exists(backup_format::config_path(paths.data))) {
    backup_format::ensure_public_config(paths.data, backup_format::ByteView(opened.data_key.data(), opened.data_key.size()));
  }
  return kept;
}

}  // namespace yedek
