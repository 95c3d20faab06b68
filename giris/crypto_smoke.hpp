// The crypto smoke test's moving parts. `run_crypto_smoke()` (smoke_tests.hpp)
// runs it on the backend's real crypto module; tests pass replacements to
// `run_crypto_smoke` to make single checks fail.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "backend/shared/crypto/crypto.hpp"

namespace giris {

namespace crypto_smoke {
// Six Turkish capitals, a space, seven small letters; all precomposed.
inline constexpr const char* TURKISH_SAMPLE = "ĞÜŞİÖÇ ığüşiöç";
// A fixed pass phrase with the letters that most often go wrong in transit.
inline constexpr const char* PASSPHRASE = "kiraz-tohumcuk-öçşüığ";
}  // namespace crypto_smoke

struct CryptoSmokeOps {
  using Bytes = backend::shared::crypto::Bytes;
  using SecretBytes = backend::shared::crypto::SecretBytes;
  using Text = std::optional<std::string>;

  std::function<std::filesystem::path()> resolve_backend_dir;
  // Puts the backend folder in front of the framework's search path unless
  // it is there already.
  std::function<void(const std::filesystem::path& backend_dir)> add_to_search_path;
  std::function<Bytes()> new_salt;
  std::function<SecretBytes(std::string_view passphrase, const Bytes& salt)> derive_key;
  std::function<SecretBytes()> new_data_key;
  std::function<Bytes(const SecretBytes& data_key, const SecretBytes& wrapping_key)> wrap_key;
  std::function<SecretBytes(const Bytes& wrapped, const SecretBytes& wrapping_key)> unwrap_key;
  std::function<void(const SecretBytes& data_key)> load_key;
  std::function<void()> unload_key;
  // The field's two conversions, as get_prep_value and from_db_value.
  std::function<Text(const Text& text)> to_stored;
  std::function<Text(const Text& stored)> from_stored;
};

// The backend's module with its real default Argon2id cost, and the launcher's
// backend lookup.
CryptoSmokeOps default_crypto_smoke_ops();

}  // namespace giris
