#include "backend/shared/security/security_store.hpp"

#include <algorithm>
#include <cstddef>

#include <nlohmann/json.hpp>

#include "backup_format/backup_crypto.hpp"
#include "base/base64.hpp"
#include "base/durable_file.hpp"
#include "base/local_time.hpp"
#include "base/path_text.hpp"
#include "base/printable.hpp"
#include "base/private_files.hpp"

namespace backend::shared::security {

namespace fs = std::filesystem;
namespace crypto = backend::shared::crypto;

namespace {

constexpr const char* KDF_NAME = "argon2id";
constexpr const char* WRAP_NAME = "AES-256-GCM";
constexpr std::size_t MIN_PASSWORD_CHARACTERS = 10;
constexpr std::size_t MAX_PASSWORD_CHARACTERS = 1024;

constexpr const char* MSG_FORMAT = "Güvenlik dosyası okunamadı; biçimi bozuk.";
constexpr const char* MSG_NEWER = "Güvenlik dosyası bu programdan yeni bir sürümle yazılmış.";
constexpr const char* MSG_WRONG_PASSWORD = "Parola yanlış.";
constexpr const char* MSG_KEY_MISMATCH = "Güvenlik dosyası kendi içinde tutarsız; veri anahtarı eşleşmiyor.";

const nlohmann::json& member(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end()) throw SecurityFormatError(MSG_FORMAT);
  return *found;
}

std::uint32_t bounded(const nlohmann::json& object, const char* name, std::uint32_t low, std::uint32_t high) {
  const nlohmann::json& value = member(object, name);
  if (!value.is_number_unsigned()) throw SecurityFormatError(MSG_FORMAT);
  const auto number = value.get<std::uint64_t>();
  if (number < low || number > high) throw SecurityFormatError(MSG_FORMAT);
  return static_cast<std::uint32_t>(number);
}

std::string text_member(const nlohmann::json& object, const char* name) {
  const nlohmann::json& value = member(object, name);
  if (!value.is_string()) throw SecurityFormatError(MSG_FORMAT);
  return value.get<std::string>();
}

crypto::Bytes base64_member(const nlohmann::json& object, const char* name) {
  const auto decoded = base::base64_decode(text_member(object, name), base::Base64Alphabet::Standard);
  if (!decoded) throw SecurityFormatError(MSG_FORMAT);
  return *decoded;
}

template <typename Bytes>
std::string standard_base64(const Bytes& bytes) {
  return base::base64_encode(std::span<const std::uint8_t>(bytes.data(), bytes.size()), base::Base64Alphabet::Standard);
}

PublicKeyBytes public_key_of(const crypto::SecretBytes& data_key) {
  return backup_format::public_key_bytes(backup_format::ByteView(data_key.data(), data_key.size()));
}

}  // namespace

WrongPasswordError::WrongPasswordError() : std::runtime_error(MSG_WRONG_PASSWORD) {}

std::string serialize_security(const SecurityRecord& record) {
  nlohmann::ordered_json document;
  document["surum"] = SECURITY_FORMAT_VERSION;
  document["kdf"] = KDF_NAME;
  document["argon2"] = {{"zaman", record.params.time_cost},
                        {"bellek_kib", record.params.memory_kib},
                        {"paralellik", record.params.parallelism}};
  document["tuz"] = standard_base64(record.salt);
  document["sarma"] = WRAP_NAME;
  document["sarili_anahtar"] = standard_base64(record.wrapped_key);
  document["yedek_acik_anahtar"] = standard_base64(record.backup_public_key);
  return document.dump();
}

SecurityRecord parse_security(std::string_view text) {
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) throw SecurityFormatError(MSG_FORMAT);
  const nlohmann::json& version = member(document, "surum");
  if (!version.is_number_integer()) throw SecurityFormatError(MSG_FORMAT);
  if (version.get<std::int64_t>() > SECURITY_FORMAT_VERSION) throw SecurityFormatError(MSG_NEWER);
  if (version.get<std::int64_t>() != SECURITY_FORMAT_VERSION) throw SecurityFormatError(MSG_FORMAT);
  if (text_member(document, "kdf") != KDF_NAME || text_member(document, "sarma") != WRAP_NAME) {
    throw SecurityFormatError(MSG_FORMAT);
  }
  const nlohmann::json& argon = member(document, "argon2");
  if (!argon.is_object()) throw SecurityFormatError(MSG_FORMAT);

  SecurityRecord record;
  record.params.time_cost = bounded(argon, "zaman", 1, MAX_TIME_COST);
  record.params.parallelism = bounded(argon, "paralellik", 1, MAX_PARALLELISM);
  // Argon2 itself needs at least 8 KiB per lane.
  record.params.memory_kib = bounded(argon, "bellek_kib", 8 * record.params.parallelism, MAX_MEMORY_KIB);
  record.salt = base64_member(document, "tuz");
  if (record.salt.size() < crypto::MIN_SALT_SIZE) throw SecurityFormatError(MSG_FORMAT);
  record.wrapped_key = base64_member(document, "sarili_anahtar");
  if (record.wrapped_key.empty()) throw SecurityFormatError(MSG_FORMAT);
  const crypto::Bytes public_key = base64_member(document, "yedek_acik_anahtar");
  if (public_key.size() != record.backup_public_key.size()) throw SecurityFormatError(MSG_FORMAT);
  std::copy(public_key.begin(), public_key.end(), record.backup_public_key.begin());
  return record;
}

SecurityRecord seal_data_key(std::string_view password, const crypto::SecretBytes& data_key,
                             const crypto::Argon2Params& params) {
  SecurityRecord record;
  record.params = params;
  record.salt = crypto::new_salt();
  const crypto::SecretBytes wrapping_key = crypto::derive_key(password, record.salt, params);
  record.wrapped_key = crypto::wrap_key(data_key, wrapping_key);
  record.backup_public_key = public_key_of(data_key);
  return record;
}

crypto::SecretBytes open_data_key(const SecurityRecord& record, std::string_view password) {
  const crypto::SecretBytes wrapping_key = crypto::derive_key(password, record.salt, record.params);
  crypto::SecretBytes data_key;
  try {
    data_key = crypto::unwrap_key(record.wrapped_key, wrapping_key);
  } catch (const crypto::InvalidTokenError&) {
    throw WrongPasswordError();
  }
  if (public_key_of(data_key) != record.backup_public_key) throw SecurityFormatError(MSG_KEY_MISMATCH);
  return data_key;
}

fs::path security_path(const fs::path& data_dir) { return data_dir / SECURITY_FILE_NAME; }

fs::path security_archive_path(const fs::path& data_dir, const std::chrono::year_month_day& day) {
  return data_dir / (std::string(SECURITY_ARCHIVE_PREFIX) + base::iso_date(day) + ".json");
}

std::vector<fs::path> security_files(const fs::path& data_dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (fs::is_regular_file(security_path(data_dir), ec)) files.push_back(security_path(data_dir));
  if (!fs::is_directory(data_dir, ec)) return files;
  std::vector<std::pair<std::string, fs::path>> archives;
  for (const fs::directory_entry& entry : fs::directory_iterator(data_dir, ec)) {
    const std::string name = base::utf8_text(entry.path().filename());
    if (name.size() >= std::string_view(SECURITY_ARCHIVE_PREFIX).size() + 5 &&
        name.starts_with(SECURITY_ARCHIVE_PREFIX) && name.ends_with(".json") && !entry.is_directory(ec)) {
      archives.emplace_back(name, entry.path());
    }
  }
  std::sort(archives.begin(), archives.end(), std::greater<>());
  for (auto& [name, path] : archives) files.push_back(std::move(path));
  return files;
}

std::optional<SecurityRecord> load_security(const fs::path& data_dir) {
  const fs::path path = security_path(data_dir);
  if (!fs::exists(path)) return std::nullopt;
  const std::vector<std::uint8_t> bytes = base::read_file_bytes(path);
  return parse_security(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void store_security(const fs::path& data_dir, const SecurityRecord& record,
                    std::optional<std::chrono::year_month_day> today) {
  base::create_private_folders(data_dir);
  const fs::path current = security_path(data_dir);
  if (fs::is_regular_file(current)) {
    // The archive is complete before the current file changes, so a failure
    // in between leaves both the old file and its archive.
    const std::vector<std::uint8_t> previous = base::read_file_bytes(current);
    base::write_file_atomically(security_archive_path(data_dir, today ? *today : base::local_today()), previous.data(), previous.size());
  }
  const std::string text = serialize_security(record);
  base::write_file_atomically(current, text.data(), text.size());
}

std::optional<std::string> password_refusal(std::string_view password) {
  // Every rule counts characters, not bytes: a Turkish letter takes two bytes
  // in UTF-8, and "ğğğğğğğğğğ" is as easy to guess as "aaaaaaaaaa".
  const std::vector<std::string_view> characters = base::characters_of(password);
  if (characters.empty()) return "Parola boş olamaz.";
  if (characters.size() > MAX_PASSWORD_CHARACTERS) return "Parola çok uzun; en çok 1024 karakter olabilir.";
  if (characters.size() < MIN_PASSWORD_CHARACTERS) return "Parola çok kısa; en az 10 karakter olmalı.";
  if (std::all_of(characters.begin(), characters.end(),
                  [&](std::string_view character) { return character == characters.front(); })) {
    return "Parola tek bir karakterin tekrarı olamaz; tahmini çok kolay.";
  }
  if (std::all_of(characters.begin(), characters.end(), [](std::string_view character) {
        return character.size() == 1 && character[0] >= '0' && character[0] <= '9';
      })) {
    return "Parola yalnızca rakamlardan oluşamaz; harf de kullanın.";
  }
  return std::nullopt;
}

}  // namespace backend::shared::security
