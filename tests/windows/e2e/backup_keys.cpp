// Puts the backup keys of an installation whose password is set into a data
// folder, as the password form of the page leaves them: "guvenlik.json" with
// the data key sealed by the password at the cost used in the field, and
// "yedekleme.json" with the data key's public half, which is all a launch
// needs to seal its backups. The folder then behaves as one in daily use,
// whichever system's launcher opens it next.
//
//   backup_keys DATA_DIR    (the password on standard input, one line)
//
// Status 0 when both files are written, 1 on any failure, 2 on a wrong
// command line.
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "backend/shared/crypto/crypto.hpp"
#include "backend/shared/security/security_store.hpp"
#include "backup_format/backup_crypto.hpp"
#include "base/path_text.hpp"

namespace security = backend::shared::security;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: backup_keys DATA_DIR < password\n";
    return 2;
  }
  std::string password;
  if (!std::getline(std::cin, password) || password.empty()) {
    std::cerr << "backup_keys: no password on standard input\n";
    return 1;
  }
  try {
    namespace crypto = backend::shared::crypto;
    const std::filesystem::path data_dir = base::path_from_utf8(argv[1]);
    std::filesystem::create_directories(data_dir);
    const crypto::SecretBytes key = crypto::new_data_key();
    security::store_security(data_dir, security::seal_data_key(password, key));
    backup_format::ensure_public_config(data_dir, backup_format::ByteView(key.data(), key.size()));
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "backup_keys: " << error.what() << "\n";
    return 1;
  }
}
