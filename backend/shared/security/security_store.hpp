// The application password's stored form: "guvenlik.json" in the data folder.
//
// The password never reaches the disk. It becomes a wrapping key through
// Argon2id, and the wrapping key seals the random data key; the file keeps
// only what is needed to do that again with the same password:
//
//   {"surum":1,"kdf":"argon2id",
//    "argon2":{"zaman":3,"bellek_kib":65536,"paralellik":4},
//    "tuz":"<salt, Base64>",
//    "sarma":"AES-256-GCM","sarili_anahtar":"<wrapped data key, Base64>",
//    "yedek_acik_anahtar":"<backup public key, Base64>"}
//
// One line of UTF-8, no line end, members in this order. "yedek_acik_anahtar"
// is the X25519 public key derived from the data key (the one in
// "yedekleme.json"); it names the installation, so a restore tool can tell a
// backup of another installation before it asks for a password, and it lets
// an opened data key be checked against the file it came from. Nothing in the
// file is personal data, and nothing in it opens anything without the password.
//
// Backups embed this file's bytes as their recovery header, so it is read
// back by tools that know nothing else of the backend; a reader refuses a
// format version it does not know rather than guessing.
//
// When the password changes, the file that was current is first kept as
// "guvenlik-arsiv-YYYY-MM-DD.json" (a second change on the same day replaces
// that day's archive: every archive wraps the same data key), then the new
// file is written to "guvenlik.json.tmp", flushed and renamed into place.
//
// Errors: SecurityFormatError (Turkish) for a file that is not in this
// format; WrongPasswordError when a password does not open the wrapped key;
// backend::shared::crypto::CryptoError for the crypto layer's own refusals;
// std::filesystem::filesystem_error for file system failures. Stateless and
// thread-safe, but two writers of one data folder must not run at once.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "backend/shared/crypto/crypto.hpp"

namespace backend::shared::security {

inline constexpr const char* SECURITY_FILE_NAME = "guvenlik.json";
inline constexpr const char* SECURITY_ARCHIVE_PREFIX = "guvenlik-arsiv-";
inline constexpr int SECURITY_FORMAT_VERSION = 1;

// Bounds a reader accepts for the Argon2id cost. A recovery header comes from
// a file that anyone may have edited; a forged cost must not make a restore
// tool ask for terabytes of memory or run for days.
inline constexpr std::uint32_t MAX_TIME_COST = 64;
inline constexpr std::uint32_t MAX_MEMORY_KIB = 4u * 1024u * 1024u;  // 4 GiB
inline constexpr std::uint32_t MAX_PARALLELISM = 64;

using PublicKeyBytes = std::array<std::uint8_t, 32>;

class SecurityFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class WrongPasswordError : public std::runtime_error {
 public:
  WrongPasswordError();
};

struct SecurityRecord {
  backend::shared::crypto::Argon2Params params;
  backend::shared::crypto::Bytes salt;
  backend::shared::crypto::Bytes wrapped_key;
  PublicKeyBytes backup_public_key{};
  bool operator==(const SecurityRecord&) const = default;
};

// The file's exact text for `record`.
std::string serialize_security(const SecurityRecord& record);

// Reads the text of a security file (or a recovery header). Throws
// SecurityFormatError for anything but this format: not a JSON object, a
// version other than 1 (a newer one gets its own message), an unknown KDF or
// wrapping, costs outside the bounds above, bad Base64, a salt shorter than
// the crypto layer's minimum or a public key that is not 32 bytes.
SecurityRecord parse_security(std::string_view text);

// Makes the record for `password` that wraps `data_key`: a fresh salt,
// Argon2id with `params`, the key wrapped, its backup public key. Slow on
// purpose (one Argon2id run).
SecurityRecord seal_data_key(std::string_view password, const backend::shared::crypto::SecretBytes& data_key,
                             const backend::shared::crypto::Argon2Params& params =
                                 backend::shared::crypto::DEFAULT_ARGON2_PARAMS);

// The data key that `password` opens. WrongPasswordError when it does not
// open; SecurityFormatError when it opens to a key that does not match the
// record's public key (the file was put together from two others).
backend::shared::crypto::SecretBytes open_data_key(const SecurityRecord& record, std::string_view password);

// data_dir / "guvenlik.json". Touches no disk.
std::filesystem::path security_path(const std::filesystem::path& data_dir);
// data_dir / "guvenlik-arsiv-YYYY-MM-DD.json". Touches no disk.
std::filesystem::path security_archive_path(const std::filesystem::path& data_dir,
                                            const std::chrono::year_month_day& day);

// The files that may hold the wrapped data key, in the order to try them:
// "guvenlik.json" when it is a regular file, then the archives
// "guvenlik-arsiv-*.json" that are not folders, newest name first. Touches
// nothing but the folder listing; a missing folder has none.
std::vector<std::filesystem::path> security_files(const std::filesystem::path& data_dir);

// The record in `data_dir`, or no value when there is no "guvenlik.json".
// SecurityFormatError for a damaged one; read errors pass through.
std::optional<SecurityRecord> load_security(const std::filesystem::path& data_dir);

// Puts `record` in place as "guvenlik.json", keeping an existing file first
// as the archive of `today` (absent: the local date). Both writes are atomic
// and flushed; a failure leaves "guvenlik.json" as it was.
void store_security(const std::filesystem::path& data_dir, const SecurityRecord& record,
                    std::optional<std::chrono::year_month_day> today = std::nullopt);

// A Turkish refusal when `password` is too weak to guard the data, else no
// value: empty, shorter than 10 characters, longer than 1024 characters, one
// character repeated, or digits only. Characters are those of UTF-8 (a lead
// byte and its continuation bytes), never single bytes.
std::optional<std::string> password_refusal(std::string_view password);

}  // namespace backend::shared::security
