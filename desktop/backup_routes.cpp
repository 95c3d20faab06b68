/*
 * Answers the page's backup requests: listing backups, taking one by hand, choosing a second place
 * for copies, checking a backup, and requesting or cancelling a restore. Handlers run on the
 * caller's thread, while one worker thread copies backups to the second place, woken through a
 * counter guarded by queue_mutex_. Two other mutexes are tried without waiting, so a second manual
 * backup or check is refused instead of queued, and a fourth guards the progress fields. Start-up
 * code builds the service from the default database's folder and shares it among the routes.
 */
#include "desktop/backup_routes.hpp"

#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/framework/app.hpp"
#include "backend/shared/crypto/crypto.hpp"
#include "backend/shared/security/security_store.hpp"
#include "backup_format/backup_crypto.hpp"
#include "base/durable_file.hpp"
#include "base/local_time.hpp"
#include "base/logging.hpp"
#include "base/path_text.hpp"
#include "data/backup.hpp"
#include "data/backup_catalogue.hpp"
#include "data/backup_messages.hpp"
#include "data/backup_open.hpp"
#include "data/copy_place.hpp"
#include "data/paths.hpp"
#include "data/restore.hpp"

namespace desktop {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using framework::Request;
using framework::Response;

namespace {

base::Logger& log() { return base::get_logger(data::BACKUP_LOGGER_NAME); }

// Every response here is built through this helper, so no-store keeps backup names and lock state
// out of caches.
Response answer(const Json& body, int status = 200) {
  Response response = framework::raw_json_response(body.dump(), status);
  response.set_header("Cache-Control", "no-store");
  return response;
}

// The error shape is the same for each refusal; "fields" is sent as an empty object, so the page
// can read it without testing for it.
Response refused(int status, const char* code, const std::string& message) {
  return answer(Json{{"code", code}, {"message", message}, {"fields", Json::object()}}, status);
}

Response locked() {
  return refused(423, "kilitli", "Veriler kilitli. Devam etmek için uygulama parolasını girin.");
}

// Carries a refusal out of the body helpers; the handlers that call them catch it and answer 400
// with `code` and the message.
class BadRequest : public std::runtime_error {
 public:
  explicit BadRequest(std::string code, const std::string& message)
      : std::runtime_error(message), code(std::move(code)) {}
  std::string code;
};

// Too deep nesting gets its own message; anything else that is not an object, such as an array or
// null, is refused by the second test, so callers can look up members directly.
Json body_of(const Request& request) {
  Json body;
  if (framework::parse_json_body(request.body(), body) == framework::JsonBodyFault::too_deep) {
    throw BadRequest("gecersiz", framework::JSON_TOO_DEEP_MESSAGE);
  }
  if (!body.is_object()) throw BadRequest("gecersiz", "İstek okunamadı; bir JSON nesnesi bekleniyor.");
  return body;
}

// A missing member and an explicit null both give nullopt, but an empty string counts as given:
// {"yedek": ""} is a name that matches no backup, not an absent one.
std::optional<std::string> text_of(const Json& body, const char* name) {
  const auto found = body.find(name);
  if (found == body.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) throw BadRequest("gecersiz", "İstek okunamadı; alanlar metin olmalı.");
  return found->get<std::string>();
}

// "2025-03-01T10:15:00", local time.
std::string local_iso(std::time_t when) {
  const std::tm local = base::local_tm(when);
  char text[64];
  // tm counts years from 1900 and months from 0, so March 2025 arrives as 125 and 2 and is printed
  // as 2025-03.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

// The file clock may have another epoch than the system clock, so the time is converted first; the
// cast then brings it to the tick length to_time_t accepts.
std::time_t time_of(fs::file_time_type modified) {
  return std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(modified)));
}

// The lack of space as the page shows it; the backup folder lies beside the
// data, on the same disk.
Response disk_full(const fs::path& data_dir) {
  return refused(507, "disk_dolu",
                 "Diskte boş yer kalmadığı için yedek yazılamadı. Veri klasörü: " + base::utf8_text(data_dir) +
                     ". Bu diskte yer açıp yeniden deneyin; verileriniz ve önceki yedekleriniz yerinde duruyor.");
}

constexpr const char* MSG_BAD_HANDLE = "Seçilen dosya ya da klasör tanınmadı; pencerede yeniden seçin.";

}  // namespace

// The thread starts last, in the body, when the members it uses are already constructed and
// options_ is filled in.
BackupService::BackupService(BackupServiceOptions options) : options_(std::move(options)) {
  if (!options_.chosen) options_.chosen = &ChosenFiles::shared();
  worker_ = std::thread([this] { worker_loop(); });
}

BackupService::~BackupService() {
  {
    // Set under the mutex, or the worker could test its condition, miss the change and then sleep
    // through the notification.
    std::lock_guard lock(queue_mutex_);
    stopping_ = true;
  }
  queue_changed_.notify_all();
  // Waits for a copy already under way to finish; the worker uses this object's members and must
  // not outlive them.
  if (worker_.joinable()) worker_.join();
}

// A supplied callback takes precedence over the process-wide key state; now() treats the clock the
// same way.
bool BackupService::unlocked() const {
  return options_.unlocked ? options_.unlocked() : backend::shared::crypto::key_loaded();
}

// True only when loading succeeds and finds no security record. open_backup uses it to let a
// restore through before any key exists.
bool BackupService::fresh_installation() const {
  try {
    return !backend::shared::security::load_security(options_.data_dir);
  } catch (const std::exception&) {
    // A damaged security file is an installation, not a fresh one.
    return false;
  }
}

std::time_t BackupService::now() const { return options_.now ? options_.now() : std::time(nullptr); }

// Holds queue_mutex_ except while copying, so requests can queue more work during a slow copy.
// Work queued meanwhile leaves the counter above zero, and the wait then returns at once for
// another round.
void BackupService::worker_loop() {
  std::unique_lock lock(queue_mutex_);
  for (;;) {
    queue_changed_.wait(lock, [this] { return stopping_ || queued_copies_ > 0; });
    // Stopping is tested before the counter, so copies still queued at shutdown are dropped.
    if (stopping_) return;
    queued_copies_ = 0;  // one copy catches up with every backup taken so far
    // Set under the same lock that clears the counter, so wait_idle never sees an empty queue
    // between taking the work and doing it.
    copying_ = true;
    lock.unlock();
    try {
      data::copy_to_second_place(options_.data_dir, options_.backup_dir, now());
    } catch (const std::exception& error) {
      // An exception leaving the thread function would end the process, so it stops here. The
      // counter is already cleared: a failed copy is tried again only when another is queued.
      log().warning("Yedek ikinci yere kopyalanamadı: %s", std::string(error.what()));
    }
    lock.lock();
    copying_ = false;
    queue_changed_.notify_all();
  }
}

void BackupService::copy_in_background() {
  {
    std::lock_guard lock(queue_mutex_);
    ++queued_copies_;
  }
  // The worker and wait_idle sleep on the same condition variable; waking just one could pick the
  // wrong sleeper.
  queue_changed_.notify_all();
}

void BackupService::wait_idle() {
  std::unique_lock lock(queue_mutex_);
  queue_changed_.wait(lock, [this] { return queued_copies_ == 0 && !copying_; });
}

// Builds the whole page state in one answer: the backups, the second place, the warnings and
// whether a restore is pending.
Response BackupService::list(const Request&) const {
  if (!unlocked()) return locked();
  Json backups = Json::array();
  std::optional<std::time_t> newest;
  for (const data::BackupInfo& info : data::list_backups(options_.backup_dir, options_.data_dir)) {
    const std::time_t taken = time_of(info.modified);
    // The maximum is tracked here, so the result does not depend on the order of the list.
    if (!newest || taken > *newest) newest = taken;
    backups.push_back(Json{{"ad", base::utf8_text(info.path.filename())},
                           {"tur", data::kind_code(info.kind)},
                           {"zaman", local_iso(taken)},
                           {"boyut", info.size},
                           {"aciliyor", info.state == data::PrecheckState::Passed},
                           {"sorun", info.problem.empty() ? Json(nullptr) : Json(info.problem)}});
  }
  // The ordered JSON keeps insertion order, so the two null members hold their places and are
  // overwritten below when a second place exists.
  Json body{{"klasor", base::utf8_text(options_.backup_dir)},
            {"en_yeni_yedek", newest ? Json(local_iso(*newest)) : Json(nullptr)},
            {"en_yeni_kopya", nullptr},
            {"ikinci_yer", nullptr}};
  Json warnings = Json::array();
  if (const std::optional<data::CopyPlace> place = data::load_copy_place(options_.data_dir)) {
    std::error_code ec;
    // The error_code overload turns an unreachable folder into false, so an unplugged drive gives
    // a warning instead of an exception.
    const bool present = fs::is_directory(place->folder, ec);
    body["ikinci_yer"] = Json{{"klasor", base::utf8_text(place->folder)}, {"takili", present}};
    if (place->last_copy) body["en_yeni_kopya"] = local_iso(*place->last_copy);
    if (!present) {
      warnings.push_back("Yedeklerin ikinci yeri (" + base::utf8_text(place->folder) +
                         ") şu an takılı değil; kopya, klasör yeniden takıldığında alınacak.");
    }
    // Independent of the warning above: a place that is unplugged and was never copied to yields
    // both.
    if (!place->last_copy || now() - *place->last_copy > data::COPY_WARNING_AGE) {
      warnings.push_back("Son 7 günde veri diskinin dışına hiç yedek kopyalanmadı.");
    }
  } else {
    warnings.push_back("Yedekler yalnızca veri diskinde duruyor; bir USB bellek ya da ağ klasörünü ikinci yer seçin.");
  }
  body["uyarilar"] = warnings;
  body["geri_yukleme_istegi"] = data::restore_requested(data::AppPaths{{}, options_.data_dir, {}, {}, {}});
  body["yedekler"] = backups;
  return answer(body);
}

// Holds take_mutex_ for the whole backup, but progress_mutex_ only for moments, so progress() can
// answer while the backup runs.
Response BackupService::take(const Request&) {
  if (!unlocked()) return locked();
  std::unique_lock running(take_mutex_, std::try_to_lock);
  if (!running.owns_lock()) return refused(409, "yedek_suruyor", "Bir yedek zaten alınıyor; bitmesini bekleyin.");
  const auto set_step = [this](const char* step, int percent) {
    std::lock_guard lock(progress_mutex_);
    step_ = step;
    percent_ = percent;
  };
  set_step("anlik-goruntu", 5);
  fs::path taken;
  try {
    const auto take = options_.take ? options_.take : data::manual_backup;
    // The callback ignores its argument: whenever it is called, the step becomes sealing at 60
    // percent.
    taken = take(options_.data_dir / data::DB_FILE_NAME, options_.backup_dir, now(),
                 [&](std::string_view) { set_step("muhurleme", 60); });
  } catch (const fs::filesystem_error& error) {
    set_step("hata", 0);
    // A full disk is something the user can mend, so it gets its own answer; other file errors
    // point to the log.
    if (base::storage_fault(error.code()) == base::StorageFault::Full) {
      log().error("Elle yedek alınamadı: diskte yer yok.");
      return disk_full(options_.data_dir);
    }
    log().error("Elle yedek alınamadı: %s", std::string(error.what()));
    return refused(500, "yedek_alinamadi", "Yedek yazılamadı; ayrıntı uygulama günlüğünde.");
  } catch (const backup_format::BackupCryptoError& error) {
    set_step("hata", 0);
    return refused(409, "yedek_anahtari_yok", error.what());
  } catch (const data::SnapshotError& error) {
    set_step("hata", 0);
    log().error("Elle yedek alınamadı: %s", std::string(error.what()));
    return refused(503, "veritabani", "Veritabanı şu an okunamadı; biraz sonra yeniden deneyin.");
  }
  // Runs only after the new backup has succeeded, so a failed attempt never costs an older one.
  data::rotate_manual_backups(options_.backup_dir);
  {
    // All three fields change under one lock, so a poll cannot see the finished step paired with
    // the previous backup's name.
    std::lock_guard lock(progress_mutex_);
    step_ = "bitti";
    percent_ = 100;
    last_backup_ = base::utf8_text(taken.filename());
  }
  copy_in_background();
  std::error_code ec;
  return answer(Json{{"ad", base::utf8_text(taken.filename())},
                     {"tur", "elle"},
                     {"zaman", local_iso(now())},
                     {"boyut", fs::file_size(taken, ec)}},
                201);
}

// The last step stays after a backup ends, so a late poll still sees "bitti" with 100 or "hata"
// with 0. A failure leaves the name of the last successful backup in place.
Response BackupService::progress(const Request&) const {
  if (!unlocked()) return locked();
  std::lock_guard lock(progress_mutex_);
  return answer(Json{{"adim", step_.empty() ? Json(nullptr) : Json(step_)},
                     {"yuzde", percent_},
                     {"son_yedek", last_backup_.empty() ? Json(nullptr) : Json(last_backup_)}});
}

Response BackupService::set_copy_place(const Request& request) {
  if (!unlocked()) return locked();
  try {
    const Json body = body_of(request);
    const std::optional<std::string> handle = text_of(body, "tutamak");
    // The page sends a handle, not a path; a missing handle and an unknown one end in the same
    // refusal.
    const std::optional<fs::path> folder =
        handle ? options_.chosen->find(*handle, ChosenKind::Folder) : std::nullopt;
    if (!folder) return refused(400, "gecersiz_tutamak", MSG_BAD_HANDLE);
    // Saved before the copy is queued, so that the worker finds the new place when it wakes.
    data::save_copy_place(options_.data_dir, *folder);
    log().info("Yedeklerin ikinci yeri seçildi: %s", base::utf8_text(*folder));
    copy_in_background();
    return answer(Json{{"klasor", base::utf8_text(*folder)}});
  } catch (const BadRequest& error) {
    return refused(400, error.code.c_str(), error.what());
  }
}

Response BackupService::check(const Request& request) { return open_backup(request, false); }

Response BackupService::request_restore(const Request& request) { return open_backup(request, true); }

Response BackupService::cancel_restore(const Request&) {
  if (!unlocked()) return locked();
  data::cancel_restore_request(data::AppPaths{{}, options_.data_dir, {}, {}, {}});
  return answer(Json{{"geri_yukleme_istegi", false}});
}

// Shared by check and restore: picks the source, opens it with the password, and goes on to file a
// restore request only when `restore` is set.
Response BackupService::open_backup(const Request& request, bool restore) {
  if (!unlocked() && !fresh_installation()) return locked();
  try {
    const Json body = body_of(request);
    const std::optional<std::string> name = text_of(body, "yedek");
    const std::optional<std::string> handle = text_of(body, "tutamak");
    const std::string password = text_of(body, "parola").value_or("");
    std::optional<fs::path> source;
    // Exactly one of name and handle must be given; both or neither falls to the last branch.
    if (handle && !name) {
      source = options_.chosen->find(*handle, ChosenKind::File);
      if (!source) return refused(400, "gecersiz_tutamak", MSG_BAD_HANDLE);
    } else if (name && !handle) {
      // Only a name the folder holds, compared with its entries: the page's
      // text never becomes a path.
      std::error_code ec;
      if (fs::is_directory(options_.backup_dir, ec)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(options_.backup_dir, ec)) {
          if (base::utf8_text(entry.path().filename()) == *name && entry.is_regular_file(ec) &&
              entry.path().extension() == backup_format::BACKUP_SUFFIX) {
            source = entry.path();
          }
        }
      }
      if (!source) return refused(400, "gecersiz_yedek", "Bu ad yedek klasöründeki yedeklerden biri değil.");
    } else {
      return refused(400, "gecersiz", "Bir yedek seçin: listeden ya da pencerenin dosya seçicisiyle.");
    }
    if (password.empty()) return refused(400, "parola_bos", "Yedeğin parolasını girin.");

    // Tried only after the cheap tests, so a malformed request gets its own error instead of 429.
    // The lock is held until return and so covers filing the restore request too.
    std::unique_lock lock(check_mutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
      Response response =
          refused(429, "yedek_islemi_suruyor", "Başka bir yedek denetleniyor; birkaç saniye sonra yeniden deneyin.");
      response.set_header("Retry-After", "2");
      return response;
    }
    const data::InspectedBackup inspected = data::inspect_backup(*source, options_.data_dir);
    data::OpenedBackup opened;
    try {
      opened = data::open_backup(inspected, password, options_.data_dir);
    } catch (const data::BackupError& error) {
      const std::string_view what = error.what();
      // A wrong password shares its exception type with other faults, so the text tells them
      // apart: it becomes 403, while the rethrown rest reaches the outer handler and becomes 422.
      if (what == data::MSG_WRONG_PASSWORD || what == data::MSG_WRONG_PASSWORD_FOREIGN) {
        return refused(403, "parola_yanlis", error.what());
      }
      throw;
    }
    const bool password_changes = data::restore_brings_security(options_.data_dir, inspected);
    Json result{{"ad", base::utf8_text(source->filename())},
                {"tur", data::kind_code(data::kind_of(*source))},
                {"parola_degisir", password_changes}};
    // A check ends here, before any restore request is made.
    if (!restore) {
      result["mesaj"] = "Yedek açıldı ve denetlendi; sağlam.";
      return answer(result);
    }
    // Only records the request; as the message says, the data file is replaced at the next start,
    // hence 202 rather than 200.
    data::request_restore(data::AppPaths{{}, options_.data_dir, {}, {}, {}}, inspected, opened);
    log().info("Geri yükleme istendi: %s", base::utf8_text(source->filename()));
    std::string message =
        "Geri yükleme hazır: programı kapatıp yeniden açtığınızda bu yedek veri dosyasının yerine konacak; şimdiki "
        "veri dosyası tarihli bir adla saklanacak.";
    if (password_changes) message += " Uygulama parolası bundan sonra bu yedeğin parolası olacak.";
    result["mesaj"] = message;
    result["geri_yukleme_istegi"] = true;
    return answer(result, 202);
  } catch (const BadRequest& error) {
    return refused(400, error.code.c_str(), error.what());
  } catch (const data::BackupError& error) {
    return refused(422, "yedek_acilamadi", error.what());
  } catch (const fs::filesystem_error& error) {
    if (base::storage_fault(error.code()) == base::StorageFault::Full) return disk_full(options_.data_dir);
    log().error("Geri yükleme hazırlanamadı: %s", std::string(error.what()));
    return refused(500, "geri_yukleme_hazirlanamadi", "Geri yükleme hazırlanamadı; ayrıntı uygulama günlüğünde.");
  }
}

// Each handler holds its own shared_ptr, so the service and its worker live as long as any
// registered route does.
void add_backup_routes(framework::Router& router, const std::shared_ptr<BackupService>& service) {
  const auto limit = framework::JSON_BODY_LIMIT;
  router.add(BACKUPS_PATH, {"GET"}, [service](const Request& r) { return service->list(r); });
  router.add(BACKUPS_TAKE_PATH, {"GET", "POST"}, [service](const Request& r) {
    // The route lists two methods, so whatever is not POST here is the GET that polls progress.
    return r.method() == "POST" ? service->take(r) : service->progress(r);
  });
  router.add(BACKUPS_COPY_PLACE_PATH, {"PUT"}, [service](const Request& r) { return service->set_copy_place(r); },
             limit);
  router.add(BACKUPS_CHECK_PATH, {"POST"}, [service](const Request& r) { return service->check(r); }, limit);
  router.add(BACKUPS_RESTORE_PATH, {"POST", "DELETE"}, [service](const Request& r) {
    return r.method() == "DELETE" ? service->cancel_restore(r) : service->request_restore(r);
  }, limit);
}

void register_backup_app() {
  framework::register_app("yedekler", [](framework::AppContext& context) {
    const auto found = context.settings.databases.find("default");
    if (found == context.settings.databases.end()) {
      throw framework::ImproperlyConfigured("yedekler: no default database");
    }
    const fs::path data_dir = found->second.file.parent_path();
    BackupServiceOptions options;
    options.data_dir = data_dir;
    // Backups sit beside the data folder, not in it: a database at app/data/x.db gives app/data
    // and app/backups.
    options.backup_dir = data_dir.parent_path() / "backups";
    auto service = std::make_shared<BackupService>(std::move(options));
    add_backup_routes(context.router, service);
    // The launch's daily backup, taken before set-up, goes to the second place.
    service->copy_in_background();
  });
}

}  // namespace desktop
