// The application password over the JSON API (app "guvenlik"), behind the
// session guard like every route:
//
//   GET  /api/v1/guvenlik/durum/   {"parola_kurulu", "acik", "yedekleme_hazir"}
//   POST /api/v1/guvenlik/parola/  {"parola", "parola_tekrar"?, "mevcut_parola"?}
//        first time: a new data key, sealed under the password; later: the
//        same data key re-sealed, "mevcut_parola" required
//   POST /api/v1/guvenlik/ac/      {"parola"}: opens the data key for this run
//
// Once the data key is open it is the process's field key and the backup key
// file "yedekleme.json" is made to match it, so every later launch can seal
// backups without the password. The data key itself lives only in memory, for
// one run of the program; the next launch starts locked and the page asks for
// the password again (backups go on all the same, they need only the key file).
//
// A password is never logged, echoed in an answer or stored; only what
// security_store keeps reaches the disk. Errors are the API's error shape
// with Turkish messages: 400 for a malformed request or a refused password,
// 403 for a wrong password, 409 for a step that does not fit the state, 429
// (with Retry-After) while another password request is deriving its key:
// one derivation runs at a time, and a second request is answered at once
// instead of holding a server worker while it waits.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>

#include "backend/framework/http.hpp"
#include "backend/shared/crypto/crypto.hpp"

namespace records {

inline constexpr const char* SECURITY_STATUS_PATH = "/api/v1/guvenlik/durum/";
inline constexpr const char* SECURITY_PASSWORD_PATH = "/api/v1/guvenlik/parola/";
inline constexpr const char* SECURITY_UNLOCK_PATH = "/api/v1/guvenlik/ac/";

class SecurityService {
 public:
  using Today = std::function<std::chrono::year_month_day()>;

  // `params` is the Argon2id cost of new passwords; `today` dates archives
  // (absent: the local date).
  explicit SecurityService(std::filesystem::path data_dir,
                           backend::shared::crypto::Argon2Params params = backend::shared::crypto::DEFAULT_ARGON2_PARAMS,
                           Today today = nullptr);

  framework::Response status(const framework::Request& request) const;
  framework::Response set_password(const framework::Request& request);
  framework::Response unlock(const framework::Request& request);

 private:
  framework::Response state_response(int status) const;

  std::filesystem::path data_dir_;
  backend::shared::crypto::Argon2Params params_;
  Today today_;
  // One password operation at a time: each Argon2id run takes 64 MiB, and a
  // change must not race another change of the same file. Only tried, never
  // waited for.
  std::mutex mutex_;
};

// Registers the app "guvenlik" with the framework; its data folder is the
// folder of the default database. Idempotent.
void register_security_app();

}  // namespace records
