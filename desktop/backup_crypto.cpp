#include "desktop/backup_crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>

#include "backend/records/security_store.hpp"
#include "backend/shared/crypto/base64.hpp"
#include "desktop/durable_file.hpp"
#include "desktop/private_files.hpp"

namespace desktop {

using backend::shared::crypto::base64_decode;
using backend::shared::crypto::base64_encode;
using backend::shared::crypto::Base64Alphabet;

namespace fs = std::filesystem;

namespace {

// The cipher interface takes int lengths; larger buffers go in pieces.
constexpr std::size_t CIPHER_CHUNK = std::size_t{1} << 30;

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
struct KdfFree {
  void operator()(EVP_KDF* p) const { EVP_KDF_free(p); }
};
struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Wipes a secret when it goes out of scope.
template <typename T>
struct Wipe {
  T& secret;
  ~Wipe() { OPENSSL_cleanse(secret.data(), secret.size()); }
};

// The library's queued error text, then an empty queue.
[[noreturn]] void throw_crypto_layer(const char* what) {
  std::string text = what;
  unsigned long code = 0;
  while ((code = ERR_get_error()) != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    text += ": ";
    text += buffer;
  }
  throw CryptoLayerError(text);
}

// An octet-string parameter; the library rejects a null pointer even for
// zero bytes, so an empty value points at a harmless byte.
OSSL_PARAM octet_param(const char* key, ByteView value) {
  static unsigned char empty = 0;
  void* data = value.empty() ? static_cast<void*>(&empty)
                             : const_cast<std::uint8_t*>(value.data());
  return OSSL_PARAM_construct_octet_string(key, data, value.size());
}

Pkey private_pkey(const X25519Raw& raw) {
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, raw.data(), raw.size()));
  if (!key) throw_crypto_layer("X25519 private key");
  return key;
}

Pkey public_pkey(const X25519Raw& raw) {
  Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, raw.data(), raw.size()));
  if (!key) throw_crypto_layer("X25519 public key");
  return key;
}

X25519Raw raw_public(EVP_PKEY* key) {
  X25519Raw out{};
  size_t len = out.size();
  if (EVP_PKEY_get_raw_public_key(key, out.data(), &len) != 1 || len != out.size()) {
    throw_crypto_layer("X25519 public key bytes");
  }
  return out;
}

// The envelope's AES key: HKDF of the X25519 shared secret of `own` and `peer`.
// The library refuses a peer whose shared secret is all zeros.
X25519Raw envelope_key(EVP_PKEY* own, const X25519Raw& peer_raw) {
  Pkey peer = public_pkey(peer_raw);
  PkeyCtx ctx(EVP_PKEY_CTX_new(own, nullptr));
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1) {
    throw_crypto_layer("X25519 key agreement");
  }
  X25519Raw shared{};
  Wipe<X25519Raw> wipe_shared{shared};
  size_t len = shared.size();
  if (EVP_PKEY_derive(ctx.get(), shared.data(), &len) != 1 || len != shared.size()) {
    throw_crypto_layer("X25519 key agreement");
  }
  return _hkdf(shared, bytes_of(_ENVELOPE_INFO));
}

// Feeds `data` into the cipher in pieces the int interface can take; with
// `out` null it is associated data.
bool cipher_update(EVP_CIPHER_CTX* ctx, std::uint8_t* out, ByteView data) {
  for (std::size_t done = 0; done < data.size();) {
    const std::size_t piece = std::min(CIPHER_CHUNK, data.size() - done);
    int written = 0;
    if (EVP_CipherUpdate(ctx, out ? out + done : nullptr, &written, data.data() + done,
                         static_cast<int>(piece)) != 1) {
      return false;
    }
    done += piece;
  }
  return true;
}

void put_be32(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

std::uint32_t get_be32(const std::uint8_t* in) {
  return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) |
         std::uint32_t{in[3]};
}

// Steps shared by opening and by reading the recovery header: the size and
// MAGIC test, then the header-end test. Returns the header's length (54 + N).
std::size_t checked_header_length(ByteView container) {
  if (container.size() <= _FIXED_LEN || !std::equal(MAGIC.begin(), MAGIC.end(), container.begin())) {
    throw BackupCryptoError(_MSG_NOT_A_BACKUP);
  }
  const std::uint64_t header_len =
      _FIXED_LEN + std::uint64_t{get_be32(container.data() + _FIXED_LEN - _LENGTH_BYTES)};
  if (header_len >= container.size()) throw BackupCryptoError(_MSG_HEADER_DAMAGED);
  return static_cast<std::size_t>(header_len);
}

}  // namespace

X25519PrivateKey::~X25519PrivateKey() { OPENSSL_cleanse(raw_.data(), raw_.size()); }

X25519PublicKey X25519PrivateKey::public_key() const {
  Pkey key = private_pkey(raw_);
  return X25519PublicKey{raw_public(key.get())};
}

X25519Raw _hkdf(ByteView value, ByteView info) {
  std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  if (!kdf) throw_crypto_layer("HKDF");
  std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx) throw_crypto_layer("HKDF");
  char digest[] = "SHA256";
  // No salt: the derivation then uses a string of zero bytes as long as the hash.
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      octet_param(OSSL_KDF_PARAM_KEY, value),
      octet_param(OSSL_KDF_PARAM_INFO, info),
      OSSL_PARAM_construct_end(),
  };
  X25519Raw out{};
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) throw_crypto_layer("HKDF");
  return out;
}

X25519PrivateKey private_key_from_data_key(ByteView data_key) {
  X25519Raw raw = _hkdf(data_key, bytes_of(_PRIVATE_INFO));
  Wipe<X25519Raw> wipe{raw};
  return X25519PrivateKey(raw);
}

X25519Raw public_key_bytes(ByteView data_key) { return private_key_from_data_key(data_key).public_key().bytes; }

fs::path config_path(const fs::path& data_dir) { return data_dir / CONFIG_FILE_NAME; }

std::string _b64encode(ByteView data) { return base64_encode(data, Base64Alphabet::Standard); }

// Non-canonical trailing bits are accepted: the key file's reader has never
// refused them, and the key it yields is the same.
std::optional<ByteBuffer> _b64decode_strict(std::string_view text) {
  return base64_decode(text, Base64Alphabet::Standard, /*canonical=*/false);
}

std::string _key_file_text(const X25519PublicKey& key) {
  return std::string(R"({"surum": 1, "algoritma": ")") + std::string(_ALGORITHM) +
         R"(", "acik_anahtar": ")" + _b64encode(key.bytes) + R"("})";
}

X25519PublicKey _parse_key_file(std::string_view text) {
  // A byte-order mark is not JSON; the key file is written without one.
  if (text.starts_with("\xEF\xBB\xBF")) throw BackupCryptoError(_MSG_KEY_MISSING);
  // The parser refuses text that is not UTF-8 inside strings, and any byte
  // outside the ASCII range is invalid elsewhere.
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_object()) throw BackupCryptoError(_MSG_KEY_MISSING);
  const auto member = document.find("acik_anahtar");
  if (member == document.end() || !member->is_string()) throw BackupCryptoError(_MSG_KEY_MISSING);
  const std::optional<ByteBuffer> raw = _b64decode_strict(member->get_ref<const std::string&>());
  if (!raw || raw->size() != _PUBLIC_BYTES) throw BackupCryptoError(_MSG_KEY_MISSING);
  // Zero bytes are what a wiped or half-written file leaves, and no derived
  // key is ever zero: the key agreement would refuse every seal with them.
  if (std::all_of(raw->begin(), raw->end(), [](std::uint8_t b) { return b == 0; })) {
    throw BackupCryptoError(_MSG_KEY_MISSING);
  }
  X25519PublicKey key;
  std::copy(raw->begin(), raw->end(), key.bytes.begin());
  return key;
}

X25519PublicKey load_public_key(const fs::path& data_dir) {
  ByteBuffer content;
  try {
    content = read_file_bytes(config_path(data_dir));
  } catch (const std::exception&) {
    throw BackupCryptoError(_MSG_KEY_MISSING);  // keeps the read failure as its cause
  }
  return _parse_key_file(std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

bool can_encrypt(const fs::path& data_dir) {
  try {
    load_public_key(data_dir);
    return true;
  } catch (const BackupCryptoError&) {
    return false;
  }
}

fs::path ensure_public_config(const fs::path& data_dir, ByteView data_key, bool replace) {
  const X25519PublicKey expected{public_key_bytes(data_key)};
  const fs::path path = config_path(data_dir);
  if (!replace && fs::is_regular_file(path)) {
    if (load_public_key(data_dir) != expected) throw BackupCryptoError(_MSG_KEY_MISMATCH);
    return path;
  }
  create_private_folders(data_dir);
  const std::string text = _key_file_text(expected);
  write_file_atomically(path, text.data(), text.size());
  return path;
}

ByteBuffer recovery_metadata(const fs::path& data_dir) {
  const std::vector<fs::path> files = records::security_files(data_dir);
  return files.empty() ? ByteBuffer{} : read_file_bytes(files.front());
}

namespace {

// What a container holds around its ciphertext: everything before it (magic,
// one-time public key, nonce, length, recovery header), which is also the
// associated data, and the tag after it.
struct SealedFrame {
  ByteBuffer prefix;
  std::array<std::uint8_t, _TAG_BYTES> tag{};
};

// Seals `plaintext` into `ciphertext` (the same size; it may be the very same
// memory, which AES-GCM allows) and returns the frame around it.
SealedFrame seal(ByteView plaintext, std::uint8_t* ciphertext, const X25519PublicKey& public_key,
                 ByteView recovery_header) {
  if (recovery_header.size() > _MAX_RECOVERY_HEADER) throw BackupCryptoError(_MSG_HEADER_TOO_LARGE);

  // A one-time key pair: its private half lives only inside this call.
  PkeyCtx keygen(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr));
  EVP_PKEY* generated = nullptr;
  if (!keygen || EVP_PKEY_keygen_init(keygen.get()) != 1 || EVP_PKEY_keygen(keygen.get(), &generated) != 1) {
    throw_crypto_layer("X25519 key generation");
  }
  Pkey ephemeral(generated);
  const X25519Raw ephemeral_public = raw_public(ephemeral.get());
  X25519Raw aes_key = envelope_key(ephemeral.get(), public_key.bytes);
  Wipe<X25519Raw> wipe_key{aes_key};

  std::array<std::uint8_t, _NONCE_BYTES> nonce{};
  if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) throw_crypto_layer("random nonce");

  SealedFrame frame;
  frame.prefix.resize(_FIXED_LEN + recovery_header.size());
  std::uint8_t* p = frame.prefix.data();
  p = std::copy(MAGIC.begin(), MAGIC.end(), p);
  p = std::copy(ephemeral_public.begin(), ephemeral_public.end(), p);
  p = std::copy(nonce.begin(), nonce.end(), p);
  put_be32(p, static_cast<std::uint32_t>(recovery_header.size()));
  p += _LENGTH_BYTES;
  if (!recovery_header.empty()) std::memcpy(p, recovery_header.data(), recovery_header.size());

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int final_len = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, aes_key.data(), nonce.data()) != 1 ||
      !cipher_update(ctx.get(), nullptr, frame.prefix) || !cipher_update(ctx.get(), ciphertext, plaintext) ||
      EVP_EncryptFinal_ex(ctx.get(), frame.tag.data(), &final_len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(_TAG_BYTES), frame.tag.data()) != 1) {
    throw_crypto_layer("AES-256-GCM");
  }
  return frame;
}

}  // namespace

ByteBuffer encrypt_bytes(ByteView plaintext, const X25519PublicKey& public_key, ByteView recovery_header) {
  if (recovery_header.size() > _MAX_RECOVERY_HEADER) throw BackupCryptoError(_MSG_HEADER_TOO_LARGE);
  const std::size_t header_len = _FIXED_LEN + recovery_header.size();
  ByteBuffer out(header_len + plaintext.size() + _TAG_BYTES);
  const SealedFrame frame = seal(plaintext, out.data() + header_len, public_key, recovery_header);
  std::copy(frame.prefix.begin(), frame.prefix.end(), out.begin());
  std::copy(frame.tag.begin(), frame.tag.end(), out.end() - static_cast<std::ptrdiff_t>(_TAG_BYTES));
  return out;
}

void encrypt_to_path(ByteView plaintext, const fs::path& target, const X25519PublicKey& public_key,
                     ByteView recovery_header) {
  if (target.has_parent_path()) create_private_folders(target.parent_path());
  const ByteBuffer container = encrypt_bytes(plaintext, public_key, recovery_header);
  write_file_atomically(target, container.data(), container.size());
}

void seal_in_place_to_path(std::span<std::uint8_t> plaintext, const fs::path& target,
                           const X25519PublicKey& public_key, ByteView recovery_header) {
  if (target.has_parent_path()) create_private_folders(target.parent_path());
  const SealedFrame frame = seal(plaintext, plaintext.data(), public_key, recovery_header);
  write_file_atomically(target, {ByteView(frame.prefix), ByteView(plaintext), ByteView(frame.tag)});
}

ByteBuffer embedded_recovery_metadata(ByteView container) {
  const std::size_t header_len = checked_header_length(container);
  return ByteBuffer(container.begin() + static_cast<std::ptrdiff_t>(_FIXED_LEN),
                    container.begin() + static_cast<std::ptrdiff_t>(header_len));
}

ByteBuffer read_recovery_metadata(const fs::path& container_path) {
  std::ifstream in(container_path, std::ios::binary);
  const std::uintmax_t size = fs::file_size(container_path);  // throws for a missing file or a folder
  if (!in) throw fs::filesystem_error("cannot open file", container_path, std::make_error_code(std::errc::io_error));
  auto read_at_most = [&](std::size_t count) {
    ByteBuffer bytes(count);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
  };
  // The fixed part, with one byte more so that "too short" is judged as for
  // the whole container.
  ByteBuffer prefix = read_at_most(static_cast<std::size_t>(std::min<std::uintmax_t>(size, _FIXED_LEN + 1)));
  if (prefix.size() <= _FIXED_LEN || !std::equal(MAGIC.begin(), MAGIC.end(), prefix.begin())) {
    throw BackupCryptoError(_MSG_NOT_A_BACKUP);
  }
  const std::uint64_t header_len = _FIXED_LEN + std::uint64_t{get_be32(prefix.data() + _FIXED_LEN - _LENGTH_BYTES)};
  if (header_len >= size) throw BackupCryptoError(_MSG_HEADER_DAMAGED);
  const auto wanted = static_cast<std::size_t>(header_len - _FIXED_LEN);
  // The extra byte read above is the header's first one, if it has any.
  ByteBuffer header(prefix.begin() + static_cast<std::ptrdiff_t>(_FIXED_LEN),
                    prefix.begin() + static_cast<std::ptrdiff_t>(_FIXED_LEN + std::min<std::size_t>(wanted, 1)));
  const ByteBuffer rest = read_at_most(wanted - header.size());
  header.insert(header.end(), rest.begin(), rest.end());
  if (header.size() != wanted) {
    throw fs::filesystem_error("cannot read file", container_path, std::make_error_code(std::errc::io_error));
  }
  return header;
}

ByteBuffer decrypt_bytes(ByteView container, ByteView data_key) {
  const std::size_t header_len = checked_header_length(container);
  X25519Raw ephemeral_public{};
  std::copy_n(container.begin() + static_cast<std::ptrdiff_t>(MAGIC.size()), _PUBLIC_BYTES,
              ephemeral_public.begin());
  const std::uint8_t* nonce = container.data() + MAGIC.size() + _PUBLIC_BYTES;

  const X25519PrivateKey static_private = private_key_from_data_key(data_key);
  Pkey own = private_pkey(static_private.raw());
  X25519Raw aes_key = envelope_key(own.get(), ephemeral_public);
  Wipe<X25519Raw> wipe_key{aes_key};

  const ByteView body = container.subspan(header_len);
  if (body.size() < _TAG_BYTES) throw BackupCryptoError(_MSG_OPEN_FAILED);
  const ByteView ciphertext = body.first(body.size() - _TAG_BYTES);
  std::array<std::uint8_t, _TAG_BYTES> tag{};
  std::copy(body.end() - static_cast<std::ptrdiff_t>(_TAG_BYTES), body.end(), tag.begin());

  ByteBuffer plaintext(ciphertext.size());
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int final_len = 0;
  const bool opened =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, aes_key.data(), nonce) == 1 &&
      cipher_update(ctx.get(), nullptr, container.first(header_len)) &&
      cipher_update(ctx.get(), plaintext.data(), ciphertext) &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(_TAG_BYTES), tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + plaintext.size(), &final_len) == 1;
  if (!opened) {
    // Unauthenticated output never leaves this function.
    OPENSSL_cleanse(plaintext.data(), plaintext.size());
    ERR_clear_error();
    throw BackupCryptoError(_MSG_OPEN_FAILED);
  }
  return plaintext;
}

}  // namespace desktop
