#include "giris/crypto_smoke.hpp"

#include "backend/framework/settings.hpp"
#include "base/path_text.hpp"
#include "data/paths.hpp"
#include "giris/crypto_smoke_internal.hpp"
#include "giris/giris.hpp"
#include "giris/smoke_tests.hpp"

namespace giris {

namespace crypto = backend::shared::crypto;

CryptoSmokeOps default_crypto_smoke_ops() {
  CryptoSmokeOps ops;
  ops.resolve_backend_dir = [] { return data::resolve_backend_dir(); };
  ops.add_to_search_path = [](const std::filesystem::path& backend_dir) {
    const std::string folder = base::utf8_text(backend_dir);
    if (!framework::search_path_contains(folder)) framework::search_path_insert_front(folder);
  };
  ops.new_salt = [] { return crypto::new_salt(); };
  ops.derive_key = [](std::string_view passphrase, const crypto::Bytes& salt) {
    return crypto::derive_key(passphrase, salt, crypto::DEFAULT_ARGON2_PARAMS);
  };
  ops.new_data_key = [] { return crypto::new_data_key(); };
  ops.wrap_key = [](const crypto::SecretBytes& data_key, const crypto::SecretBytes& wrapping_key) {
    return crypto::wrap_key(data_key, wrapping_key);
  };
  ops.unwrap_key = [](const crypto::Bytes& wrapped, const crypto::SecretBytes& wrapping_key) {
    return crypto::unwrap_key(wrapped, wrapping_key);
  };
  ops.load_key = [](const crypto::SecretBytes& data_key) { crypto::load_key(data_key); };
  ops.unload_key = [] { crypto::unload_key(); };
  ops.to_stored = [](const CryptoSmokeOps::Text& text) { return crypto::EncryptedTextField{}.get_prep_value(text); };
  ops.from_stored = [](const CryptoSmokeOps::Text& stored) {
    return crypto::EncryptedTextField{}.from_db_value(stored, nullptr, nullptr);
  };
  return ops;
}

namespace {

// Drops the field key on every way out of the field test.
class KeyUnloader {
 public:
  explicit KeyUnloader(const std::function<void()>& unload) : unload_(unload) {}
  ~KeyUnloader() { unload_(); }
  KeyUnloader(const KeyUnloader&) = delete;
  KeyUnloader& operator=(const KeyUnloader&) = delete;

 private:
  const std::function<void()>& unload_;
};

}  // namespace

int detail::run_crypto_smoke(const CryptoSmokeOps& ops) {
  // A packed program without its backend fails here, through the crash
  // report. The crypto module itself is linked into the program, so there is
  // nothing further to load: a missing native library stops the process
  // before it gets this far. The backend's settings are not read.
  ops.add_to_search_path(ops.resolve_backend_dir());

  const crypto::Bytes salt = ops.new_salt();
  const crypto::SecretBytes wrapping_key = ops.derive_key(crypto_smoke::PASSPHRASE, salt);
  const crypto::SecretBytes again = ops.derive_key(crypto_smoke::PASSPHRASE, salt);
  if (wrapping_key != again) {
    write_line("HATA: Argon2id aynı parola ve tuzdan farklı anahtar üretti.");
    return EXIT_CRYPTO_SMOKE_FAILED;
  }

  const crypto::SecretBytes data_key = ops.new_data_key();
  const crypto::Bytes wrapped = ops.wrap_key(data_key, wrapping_key);
  if (ops.unwrap_key(wrapped, wrapping_key) != data_key) {
    write_line("HATA: veri anahtarı sarmaldan geri açılamadı.");
    return EXIT_CRYPTO_SMOKE_FAILED;
  }

  const std::string sample = crypto_smoke::TURKISH_SAMPLE;
  CryptoSmokeOps::Text stored;
  CryptoSmokeOps::Text read_back;
  ops.load_key(data_key);
  {
    const KeyUnloader unloader(ops.unload_key);
    stored = ops.to_stored(sample);
    read_back = ops.from_stored(stored);
  }
  if (stored == sample || read_back != sample) {
    write_line("HATA: Türkçe metin şifrelenip geri çözülemedi.");
    return EXIT_CRYPTO_SMOKE_FAILED;
  }

  write_line("Kripto duman testi başarılı (Argon2id + Fernet).");
  return 0;
}

int run_crypto_smoke() { return detail::run_crypto_smoke(default_crypto_smoke_ops()); }

}  // namespace giris
