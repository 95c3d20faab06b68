#include "backend/records/security_api.hpp"

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "backend/framework/app.hpp"
#include "backend/shared/security/security_store.hpp"
#include "backup_format/backup_crypto.hpp"
#include "base/logging.hpp"

namespace records {

namespace fs = std::filesystem;
namespace crypto = backend::shared::crypto;
// The security file is shared with the data gates and the restore tool.
using backend::shared::security::load_security;
using backend::shared::security::open_data_key;
using backend::shared::security::password_refusal;
using backend::shared::security::seal_data_key;
using backend::shared::security::security_path;
using backend::shared::security::SecurityFormatError;
using backend::shared::security::SecurityRecord;
using backend::shared::security::store_security;
using backend::shared::security::WrongPasswordError;

namespace {

base::Logger& log() { return base::get_logger("orlavex.backend"); }

class BadRequest : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

nlohmann::json body_of(const framework::Request& request) {
  nlohmann::json body;
  if (framework::parse_json_body(request.body(), body) == framework::JsonBodyFault::too_deep) {
    throw BadRequest(framework::JSON_TOO_DEEP_MESSAGE);
  }
  if (!body.is_object()) throw BadRequest("İstek okunamadı; bir JSON nesnesi bekleniyor.");
  return body;
}

// A text member, or no value when it is absent; any other type is refused.
std::optional<std::string> text_of(const nlohmann::json& body, const char* name) {
  const auto found = body.find(name);
  if (found == body.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) throw BadRequest("İstek okunamadı; parola metin olmalı.");
  return found->get<std::string>();
}

framework::Response refused(int status, const char* code, const std::string& message) {
  return framework::error_response(status, code, message);
}

// The answer while another password operation runs. Waiting for it would
// hold one of the server's few workers for the length of a key derivation;
// the page asks again a moment later.
framework::Response busy() {
  framework::Response response =
      refused(429, "parola_islemi_suruyor", "Başka bir parola işlemi sürüyor; birkaç saniye sonra yeniden deneyin.");
  response.set_header("Retry-After", "2");
  return response;
}

// Installs the open data key for this run and makes the backup key file
// match it. The data key decides: a key file of another key (left from an
// earlier set-up) would seal backups that no password opens.
void take_data_key(const fs::path& data_dir, const crypto::SecretBytes& data_key, bool first_time) {
  crypto::load_key(data_key);
  const backup_format::ByteView key(data_key.data(), data_key.size());
  try {
    backup_format::ensure_public_config(data_dir, key, first_time);
  } catch (const backup_format::BackupCryptoError&) {
    log().warning("Yedekleme anahtar dosyası veri anahtarıyla eşleşmiyordu; yeniden yazıldı.");
    backup_format::ensure_public_config(data_dir, key, true);
  }
}

// A body the client got wrong is its fault (400); a security file that cannot
// be read is ours (500), and the log says so.
template <typename Handler>
framework::Response answering_refusals(Handler handle) {
  try {
    return handle();
  } catch (const BadRequest& error) {
    return refused(400, "gecersiz_istek", error.what());
  } catch (const SecurityFormatError& error) {
    log().error("Güvenlik dosyası okunamadı.");
    return refused(500, "guvenlik_dosyasi_bozuk", error.what());
  }
}

}  // namespace

SecurityService::SecurityService(fs::path data_dir, crypto::Argon2Params params, Today today)
    : data_dir_(std::move(data_dir)), params_(params), today_(std::move(today)) {}

framework::Response SecurityService::state_response(int status) const {
  nlohmann::ordered_json body;
  body["parola_kurulu"] = fs::exists(security_path(data_dir_));
  body["acik"] = crypto::key_loaded();
  body["yedekleme_hazir"] = backup_format::can_encrypt(data_dir_);
  return framework::raw_json_response(body.dump(), status);
}

framework::Response SecurityService::status(const framework::Request&) const { return state_response(200); }

framework::Response SecurityService::set_password(const framework::Request& request) {
  return answering_refusals([&]() -> framework::Response {
    const nlohmann::json body = body_of(request);
    const std::string password = text_of(body, "parola").value_or("");
    const std::optional<std::string> repeated = text_of(body, "parola_tekrar");
    if (repeated && *repeated != password) {
      return refused(400, "parola_uyusmuyor", "Parola ile tekrarı aynı değil.");
    }
    if (const auto refusal = password_refusal(password)) return refused(400, "parola_zayif", *refusal);

    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return busy();
    const std::optional<SecurityRecord> current = load_security(data_dir_);
    const auto today = today_ ? std::optional(today_()) : std::nullopt;
    if (!current) {
      const crypto::SecretBytes data_key = crypto::new_data_key();
      store_security(data_dir_, seal_data_key(password, data_key, params_), today);
      take_data_key(data_dir_, data_key, /*first_time=*/true);
      log().info("Uygulama parolası kuruldu.");
      return state_response(201);
    }
    const std::optional<std::string> old_password = text_of(body, "mevcut_parola");
    if (!old_password || old_password->empty()) {
      return refused(400, "mevcut_parola_gerekli", "Parolayı değiştirmek için mevcut parolayı da girin.");
    }
    crypto::SecretBytes data_key;
    try {
      data_key = open_data_key(*current, *old_password);
    } catch (const WrongPasswordError&) {
      log().warning("Parola değişikliği reddedildi: mevcut parola yanlış.");
      return refused(403, "parola_yanlis", "Mevcut parola yanlış.");
    }
    // The data key stays: fields and earlier backups go on opening with it.
    store_security(data_dir_, seal_data_key(password, data_key, params_), today);
    take_data_key(data_dir_, data_key, /*first_time=*/false);
    log().info("Uygulama parolası değiştirildi.");
    return state_response(200);
  });
}

framework::Response SecurityService::unlock(const framework::Request& request) {
  return answering_refusals([&]() -> framework::Response {
    const nlohmann::json body = body_of(request);
    const std::string password = text_of(body, "parola").value_or("");
    if (password.empty()) return refused(400, "parola_bos", "Parola boş olamaz.");
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return busy();
    const std::optional<SecurityRecord> current = load_security(data_dir_);
    if (!current) return refused(409, "parola_kurulmamis", "Uygulama parolası henüz kurulmamış; önce parolayı kurun.");
    crypto::SecretBytes data_key;
    try {
      data_key = open_data_key(*current, password);
    } catch (const WrongPasswordError&) {
      log().warning("Uygulama parolası yanlış girildi.");
      return refused(403, "parola_yanlis", "Parola yanlış.");
    }
    take_data_key(data_dir_, data_key, /*first_time=*/false);
    log().info("Veri anahtarı açıldı.");
    return state_response(200);
  });
}

void register_security_app() {
  framework::register_app("guvenlik", [](framework::AppContext& context) {
    const auto found = context.settings.databases.find("default");
    if (found == context.settings.databases.end()) {
      throw framework::ImproperlyConfigured("guvenlik: no default database");
    }
    auto service = std::make_shared<SecurityService>(found->second.file.parent_path());
    context.router.add(SECURITY_STATUS_PATH, {"GET"},
                       [service](const framework::Request& request) { return service->status(request); });
    context.router.add(SECURITY_PASSWORD_PATH, {"POST"},
                       [service](const framework::Request& request) { return service->set_password(request); },
                       framework::JSON_BODY_LIMIT);
    context.router.add(SECURITY_UNLOCK_PATH, {"POST"},
                       [service](const framework::Request& request) { return service->unlock(request); },
                       framework::JSON_BODY_LIMIT);
  });
}

}  // namespace records
