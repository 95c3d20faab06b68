// Opening a backup: the container read and prechecked, the password turned
// into the data key, the content decrypted and the database image checked.
//
// A backup carries, in the clear, the security file that was current when it
// was taken (its recovery header). The password and that header's Argon2id
// cost and salt give the wrapping key; it opens the wrapped data key; the data
// key opens the container. If the password has changed since, the data
// folder's own security files are tried as well: they wrap the same data key.
// Nothing here writes to the disk.
//
// Collaborators: the container format (backup_format/backup_crypto.hpp), the
// security store (backend/shared/security/security_store.hpp) and SQLite.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "backend/shared/crypto/crypto.hpp"
#include "backend/shared/security/security_store.hpp"
#include "data/backup.hpp"

namespace data {

// A container read and checked before any password is asked for.
struct InspectedBackup {
  std::filesystem::path path;
  backup_format::ByteBuffer container;
  backend::shared::security::SecurityRecord record;
  backup_format::ByteBuffer header;  // the embedded security file, as stored
  // Taken by another installation: the data folder's key file names another
  // key. Its own recovery header still opens it with its password.
  bool foreign = false;
};

// Reads the container, takes its recovery header and reads it as a security
// file. BackupError: unreadable file, not a container or a damaged header
// (MSG_NO_HEADER when it has none), and MSG_TRUNCATED for a length that fits no
// database image.
InspectedBackup inspect_backup(const std::filesystem::path& path, const std::filesystem::path& data_dir);

struct OpenedBackup {
  backup_format::ByteBuffer image;
  backend::shared::crypto::SecretBytes data_key;
};

// Turns the password into the data key (the embedded header first, then the
// data folder's security files of the same data key), opens the container and
// checks the image. BackupError: MSG_WRONG_PASSWORD, MSG_DAMAGED, MSG_BAD_IMAGE.
OpenedBackup open_backup(const InspectedBackup& backup, std::string_view password,
                         const std::filesystem::path& data_dir);

// The two halves of open_backup. unlock_data_key: BackupError(MSG_WRONG_PASSWORD,
// or MSG_WRONG_PASSWORD_FOREIGN for another installation's backup).
// open_with_key: BackupError(MSG_DAMAGED or MSG_BAD_IMAGE, or check_schema_known's
// refusal against the migrations the installed backend ships).
backend::shared::crypto::SecretBytes unlock_data_key(const InspectedBackup& backup, std::string_view password,
                                                     const std::filesystem::path& data_dir);
OpenedBackup open_with_key(const InspectedBackup& backup, backend::shared::crypto::SecretBytes data_key);

// Throws BackupError with one line when the image records a migration that is
// not among those `shipped` gives (asked only when the image records any):
// data of a newer version, which this one would damage. An image without the
// migrations table passes. `shipped`'s failures pass unchanged.
void check_schema_known(const backup_format::ByteBuffer& image,
                        const std::function<std::set<std::string>()>& shipped);

// Throws BackupError(MSG_BAD_IMAGE) unless `image` is an SQLite database on
// which "PRAGMA integrity_check" reports "ok".
void check_image(const backup_format::ByteBuffer& image);

}  // namespace data
