#include "backup_format/backup_crypto.hpp"
#include "backup_format/backup_crypto_internal.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/base64.hpp"
#include "base/crypto.hpp"
#include "base/durable_file.hpp"
#include "base/private_files.hpp"

namespace backup_format {

using base::base64_decode;
using base::base64_encode;
using base::Base64Alphabet;

namespace fs = std::filesystem;

namespace {

constexpr std::size_t PUBLIC_BYTES = 32;
constexpr std::size_t NONCE_BYTES = 12;
constexpr std::size_t LENGTH_BYTES = 4;
static_assert(FIXED_LEN == MAGIC.size() + PUBLIC_BYTES + NONCE_BYTES + LENGTH_BYTES);
constexpr std::size_t MAX_RECOVERY_HEADER = 1000000;
constexpr std::string_view PRIVATE_INFO = "Orlavex/backup/private/v1";
constexpr std::string_view ENVELOPE_INFO = "Orlavex/backup/envelope/v1";
constexpr std::string_view ALGORITHM = "X25519+AES-256-GCM";

constexpr const char* MSG_HEADER_TOO_LARGE = "Yedek kurtarma başlığı beklenenden büyük.";
constexpr const char* MSG_KEY_MISSING =
    "Şifreli yedekleme anahtarı yok veya bozuk; önce uygulama parolasını kurup açın.";
constexpr const char* MSG_NOT_A_BACKUP = "Dosya geçerli bir Orlavex yedeği değil.";
constexpr const char* MSG_OPEN_FAILED = "Yedek anahtarı yanlış veya dosyanın bütünlüğü bozulmuş.";

// Wipes a secret when it goes out of scope.
template <typename T>
struct Wipe {
  T& secret;
  ~Wipe() { base::crypto::wipe(secret); }
};

// The envelope's AES key: HKDF of the X25519 shared secret of `own` and `peer`.
// The agreement refuses a peer whose shared secret is all zeros.
X25519Raw envelope_key(const X25519Raw& own, const X25519Raw& peer) {
  X25519Raw shared = base::crypto::x25519_agree(own, peer);
  Wipe<X25519Raw> wipe_shared{shared};
  return detail::hkdf(shared, bytes_of(ENVELOPE_INFO));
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
  if (container.size() <= FIXED_LEN || !std::equal(MAGIC.begin(), MAGIC.end(), container.begin())) {
    throw BackupCryptoError(MSG_NOT_A_BACKUP);
  }
  const std::uint64_t header_len =
      FIXED_LEN + std::uint64_t{get_be32(container.data() + FIXED_LEN - LENGTH_BYTES)};
  if (header_len >= container.size()) throw BackupCryptoError(MSG_HEADER_DAMAGED);
  return static_cast<std::size_t>(header_len);
}

}  // namespace

X25519PrivateKey::~X25519PrivateKey() { base::crypto::wipe(raw_); }

X25519PublicKey X25519PrivateKey::public_key() const { return X25519PublicKey{base::crypto::x25519_public_key(raw_)}; }

// No salt: the derivation then uses a string of zero bytes as long as the hash.
X25519Raw detail::hkdf(ByteView value, ByteView info) {
  X25519Raw out{};
  base::crypto::hkdf_sha256(value, {}, info, out);
  return out;
}

X25519PrivateKey private_key_from_data_key(ByteView data_key) {
  X25519Raw raw = detail::hkdf(data_key, bytes_of(PRIVATE_INFO));
  Wipe<X25519Raw> wipe{raw};
  return X25519PrivateKey(raw);
}

X25519Raw public_key_bytes(ByteView data_key) { return private_key_from_data_key(data_key).public_key().bytes; }

fs::path config_path(const fs::path& data_dir) { return data_dir / CONFIG_FILE_NAME; }

std::string key_file_text(const X25519PublicKey& key) {
  return std::string(R"({"surum": 1, "algoritma": ")") + std::string(ALGORITHM) +
         R"(", "acik_anahtar": ")" + base64_encode(key.bytes, Base64Alphabet::Standard) + R"("})";
}

X25519PublicKey detail::parse_key_file(std::string_view text) {
  // A byte-order mark is not JSON; the key file is written without one.
  if (text.starts_with("\xEF\xBB\xBF")) throw BackupCryptoError(MSG_KEY_MISSING);
  // The parser refuses text that is not UTF-8 inside strings, and any byte
  // outside the ASCII range is invalid elsewhere.
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_object()) throw BackupCryptoError(MSG_KEY_MISSING);
  const auto member = document.find("acik_anahtar");
  if (member == document.end() || !member->is_string()) throw BackupCryptoError(MSG_KEY_MISSING);
  // Strict Base64: the writer's one spelling, no white space, no set bits
  // below the last byte (a changed character must not still give the key).
  const std::optional<ByteBuffer> raw = base64_decode(member->get_ref<const std::string&>(), Base64Alphabet::Standard);
  if (!raw || raw->size() != PUBLIC_BYTES) throw BackupCryptoError(MSG_KEY_MISSING);
  // Zero bytes are what a wiped or half-written file leaves, and no derived
  // key is ever zero: the key agreement would refuse every seal with them.
  if (std::all_of(raw->begin(), raw->end(), [](std::uint8_t b) { return b == 0; })) {
    throw BackupCryptoError(MSG_KEY_MISSING);
  }
  X25519PublicKey key;
  std::copy(raw->begin(), raw->end(), key.bytes.begin());
  return key;
}

X25519PublicKey load_public_key(const fs::path& data_dir) {
  ByteBuffer content;
  try {
    content = base::read_file_bytes(config_path(data_dir));
  } catch (const std::exception&) {
    throw BackupCryptoError(MSG_KEY_MISSING);  // keeps the read failure as its cause
  }
  return detail::parse_key_file(std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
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
    if (load_public_key(data_dir) != expected) throw BackupCryptoError(MSG_KEY_MISMATCH);
    return path;
  }
  base::create_private_folders(data_dir);
  const std::string text = key_file_text(expected);
  base::write_file_atomically(path, text.data(), text.size());
  return path;
}

namespace {

// What a container holds around its ciphertext: everything before it (magic,
// one-time public key, nonce, length, recovery header), which is also the
// associated data, and the tag after it.
struct SealedFrame {
  ByteBuffer prefix;
  std::array<std::uint8_t, TAG_BYTES> tag{};
};

// Seals `plaintext` into `ciphertext` (the same size; it may be the very same
// memory, which AES-GCM allows) and returns the frame around it.
SealedFrame seal(ByteView plaintext, std::uint8_t* ciphertext, const X25519PublicKey& public_key,
                 ByteView recovery_header) {
  if (recovery_header.size() > MAX_RECOVERY_HEADER) throw BackupCryptoError(MSG_HEADER_TOO_LARGE);

  // A one-time key pair: its private half lives only inside this call.
  const base::crypto::X25519KeyPair ephemeral = base::crypto::x25519_generate();
  const X25519Raw& ephemeral_public = ephemeral.public_key;
  X25519Raw aes_key = envelope_key(ephemeral.private_key, public_key.bytes);
  Wipe<X25519Raw> wipe_key{aes_key};

  std::array<std::uint8_t, NONCE_BYTES> nonce{};
  base::crypto::random_bytes(nonce);

  SealedFrame frame;
  frame.prefix.resize(FIXED_LEN + recovery_header.size());
  std::uint8_t* p = frame.prefix.data();
  p = std::copy(MAGIC.begin(), MAGIC.end(), p);
  p = std::copy(ephemeral_public.begin(), ephemeral_public.end(), p);
  p = std::copy(nonce.begin(), nonce.end(), p);
  put_be32(p, static_cast<std::uint32_t>(recovery_header.size()));
  p += LENGTH_BYTES;
  if (!recovery_header.empty()) std::memcpy(p, recovery_header.data(), recovery_header.size());

  // AES-GCM encrypts where the data lie; a separate target gets a copy first.
  if (ciphertext != plaintext.data() && !plaintext.empty()) {
    std::memcpy(ciphertext, plaintext.data(), plaintext.size());
  }
  frame.tag = base::crypto::aes256gcm_seal(aes_key, nonce, frame.prefix, {ciphertext, plaintext.size()});
  return frame;
}

}  // namespace

ByteBuffer encrypt_bytes(ByteView plaintext, const X25519PublicKey& public_key, ByteView recovery_header) {
  if (recovery_header.size() > MAX_RECOVERY_HEADER) throw BackupCryptoError(MSG_HEADER_TOO_LARGE);
  const std::size_t header_len = FIXED_LEN + recovery_header.size();
  ByteBuffer out(header_len + plaintext.size() + TAG_BYTES);
  const SealedFrame frame = seal(plaintext, out.data() + header_len, public_key, recovery_header);
  std::copy(frame.prefix.begin(), frame.prefix.end(), out.begin());
  std::copy(frame.tag.begin(), frame.tag.end(), out.end() - static_cast<std::ptrdiff_t>(TAG_BYTES));
  return out;
}

void encrypt_to_path(ByteView plaintext, const fs::path& target, const X25519PublicKey& public_key,
                     ByteView recovery_header) {
  if (target.has_parent_path()) base::create_private_folders(target.parent_path());
  const ByteBuffer container = encrypt_bytes(plaintext, public_key, recovery_header);
  base::write_file_atomically(target, container.data(), container.size());
}

void seal_in_place_to_path(std::span<std::uint8_t> plaintext, const fs::path& target,
                           const X25519PublicKey& public_key, ByteView recovery_header) {
  if (target.has_parent_path()) base::create_private_folders(target.parent_path());
  const SealedFrame frame = seal(plaintext, plaintext.data(), public_key, recovery_header);
  base::write_file_atomically(target, {ByteView(frame.prefix), ByteView(plaintext), ByteView(frame.tag)});
}

ByteBuffer embedded_recovery_metadata(ByteView container) {
  const std::size_t header_len = checked_header_length(container);
  return ByteBuffer(container.begin() + static_cast<std::ptrdiff_t>(FIXED_LEN),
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
  ByteBuffer prefix = read_at_most(static_cast<std::size_t>(std::min<std::uintmax_t>(size, FIXED_LEN + 1)));
  if (prefix.size() <= FIXED_LEN || !std::equal(MAGIC.begin(), MAGIC.end(), prefix.begin())) {
    throw BackupCryptoError(MSG_NOT_A_BACKUP);
  }
  const std::uint64_t header_len = FIXED_LEN + std::uint64_t{get_be32(prefix.data() + FIXED_LEN - LENGTH_BYTES)};
  if (header_len >= size) throw BackupCryptoError(MSG_HEADER_DAMAGED);
  const auto wanted = static_cast<std::size_t>(header_len - FIXED_LEN);
  // The extra byte read above is the header's first one, if it has any.
  ByteBuffer header(prefix.begin() + static_cast<std::ptrdiff_t>(FIXED_LEN),
                    prefix.begin() + static_cast<std::ptrdiff_t>(FIXED_LEN + std::min<std::size_t>(wanted, 1)));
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
  std::copy_n(container.begin() + static_cast<std::ptrdiff_t>(MAGIC.size()), PUBLIC_BYTES,
              ephemeral_public.begin());

  const X25519PrivateKey static_private = private_key_from_data_key(data_key);
  X25519Raw aes_key = envelope_key(static_private.raw(), ephemeral_public);
  Wipe<X25519Raw> wipe_key{aes_key};

  const ByteView body = container.subspan(header_len);
  if (body.size() < TAG_BYTES) throw BackupCryptoError(MSG_OPEN_FAILED);
  const ByteView ciphertext = body.first(body.size() - TAG_BYTES);
  std::array<std::uint8_t, TAG_BYTES> tag{};
  std::copy(body.end() - static_cast<std::ptrdiff_t>(TAG_BYTES), body.end(), tag.begin());
  std::array<std::uint8_t, NONCE_BYTES> nonce{};
  std::copy_n(container.begin() + static_cast<std::ptrdiff_t>(MAGIC.size() + PUBLIC_BYTES), NONCE_BYTES,
              nonce.begin());

  // Unauthenticated output never leaves this function: a failed open wipes it.
  ByteBuffer plaintext(ciphertext.begin(), ciphertext.end());
  if (!base::crypto::aes256gcm_open(aes_key, nonce, container.first(header_len), plaintext, tag)) {
    throw BackupCryptoError(MSG_OPEN_FAILED);
  }
  return plaintext;
}

}  // namespace backup_format
