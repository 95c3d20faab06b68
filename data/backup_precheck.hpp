// What can be told of a backup container without the password: whose it is
// (its recovery header against the data folder's key file) and whether its
// length can hold a database at all. The catalogue runs these checks on every
// backup it lists; the opening runs them again before it asks for the password.
//
// Collaborators: the container format (backup_format/backup_crypto.hpp) and the
// security file's reader (backend/shared/security/security_store.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "backend/shared/security/security_store.hpp"
#include "data/backup.hpp"

namespace data {

// The public key in the data folder's key file, or no value when there is
// none to compare with (a new computer, or a key file that is damaged).
std::optional<backend::shared::security::PublicKeyBytes> installed_key(const std::filesystem::path& data_dir);

// Bytes read as a security file. Throws backend::shared::security::SecurityFormatError.
backend::shared::security::SecurityRecord security_record_of(const backup_format::ByteBuffer& bytes);

// The security record in a container's recovery header, checked against the
// installed key (none: any key passes). BackupError: MSG_NO_HEADER for an empty
// header, the container's damaged-header text for one that does not read,
// MSG_FOREIGN for another installation's.
backend::shared::security::SecurityRecord header_record(const backup_format::ByteBuffer& header,
                                      const std::optional<backend::shared::security::PublicKeyBytes>& installed);

// A container file's recovery header, read without the rest of the file.
// BackupError when the file cannot be read or is no container.
backup_format::ByteBuffer header_of_file(const std::filesystem::path& path);

// True when a container of `container_size` bytes with a recovery header of
// `header_size` bytes can hold a database image: a database is a whole number
// of pages, each a power of two of at least 512 bytes, and the cipher keeps
// the length. A cut that falls on a page boundary passes: only the password
// can tell that.
bool length_fits_database(std::uintmax_t container_size, std::size_t header_size);

}  // namespace data
