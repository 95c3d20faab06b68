// Links the backup format with only the bottom library below it, and seals
// and opens a container.
#include <cstdio>
#include <string>

#include "backup_format/backup_crypto.hpp"

int main() {
  const std::string data_key(32, 'k');
  const backup_format::ByteView key = backup_format::bytes_of(data_key);
  const backup_format::X25519PublicKey public_key{backup_format::public_key_bytes(key)};
  const std::string plain = "SQLite format 3";
  const backup_format::ByteBuffer container =
      backup_format::encrypt_bytes(backup_format::bytes_of(plain), public_key, backup_format::bytes_of("baslik"));
  const backup_format::ByteBuffer opened = backup_format::decrypt_bytes(container, key);
  if (std::string(opened.begin(), opened.end()) == plain) return 0;
  std::fprintf(stderr, "backup_format: the opened container differs\n");
  return 1;
}
