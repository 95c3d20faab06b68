#include "backend/records/records_api.hpp"

#include <charconv>
#include <cstdint>
#include <map>
#include <system_error>

#include <sqlite3.h>

#include "backend/framework/app.hpp"
#include "backend/framework/disk_state.hpp"
#include "backend/records/cases.hpp"
#include "backend/records/incidents.hpp"
#include "backend/records/letters.hpp"
#include "backend/records/overview.hpp"
#include "backend/records/school.hpp"
#include "backend/records/students.hpp"
#include "backend/shared/crypto/crypto.hpp"
#include "base/logging.hpp"
#include "base/os_error.hpp"
#include "base/text_file.hpp"

namespace records {

namespace {

namespace crypto = backend::shared::crypto;
using framework::Request;
using framework::Response;

base::Logger& log() { return base::get_logger("orlavex.backend"); }

Response answer(const Json& body, int status = 200) { return framework::raw_json_response(body.dump(), status); }

Response refusal(const ApiError& error) {
  Json body{{"code", error.code}, {"message", error.what()}, {"fields", error.fields}};
  for (const auto& [key, value] : error.extra.items()) body[key] = value;
  return answer(body, error.status);
}

// The number in the path segment after `prefix` ("/api/v1/ogrenciler/12/..." -> 12).
std::int64_t id_after(const Request& request, std::string_view prefix) {
  const std::string& path = request.path();
  if (path.compare(0, prefix.size(), prefix) != 0) throw not_found("Kayıt");
  const auto start = prefix.size();
  const auto end = path.find('/', start);
  const std::string_view digits(path.data() + start, (end == std::string::npos ? path.size() : end) - start);
  std::int64_t id = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (ec != std::errc() || ptr != digits.data() + digits.size() || id <= 0) throw not_found("Kayıt");
  return id;
}

// The disk under the records, as the requests last met it.
framework::DiskState& disk() {
  static framework::DiskState state(log());
  return state;
}

std::filesystem::path data_dir() {
  const auto& databases = framework::settings().databases;
  const auto found = databases.find("default");
  return found == databases.end() ? std::filesystem::path() : found->second.file.parent_path();
}

Response disk_refusal(framework::DiskFault fault, const std::string& cause) {
  const framework::DiskAnswer answer = disk().failed(fault, data_dir(), cause);
  Response response = refusal(ApiError(answer.status, answer.code, answer.message));
  response.logged = true;  // as the state begins, not per request
  return response;
}

// SQLite's kind of error and the system's, never SQLite's message, which
// may quote a value.
std::string cause_of(const framework::DatabaseError& error) {
  std::string cause = std::string(sqlite3_errstr(error.code())) + " (SQLite " + std::to_string(error.code()) + ")";
  if (error.system_error() != 0) cause += ", sistem hatası " + std::to_string(error.system_error());
  return cause;
}

using View = std::function<Json(Db&, const Request&)>;

// Guards a view: 423 while locked, ApiError as its answer, a full, refused
// or failing disk as its own answer (the disk's state logged as it begins
// and ends, not per request), and a logged 500 for anything else (the
// message names no personal data).
framework::Handler guarded(View view, int created_status = 200) {
  return [view = std::move(view), created_status](const Request& request) -> Response {
    if (!crypto::key_loaded()) {
      return answer(Json{{"code", "kilitli"},
                         {"message", "Veriler kilitli. Devam etmek için uygulama parolasını girin."},
                         {"fields", Json::object()}},
                    423);
    }
    try {
      Db db;
      seal_clear_notify_methods(db);
      Json body = view(db, request);
      const bool read = request.method() == "GET" || request.method() == "HEAD";
      if (!read) disk().succeeded();
      return answer(body, read ? 200 : created_status);
    } catch (const ApiError& error) {
      return refusal(error);
    } catch (const crypto::CryptoError&) {
      log().error("Bir kayıt veri anahtarıyla açılamadı.");
      return refusal(ApiError(500, "sifre_cozulemedi",
                              "Bir kayıt açılamadı; veri dosyası bozulmuş olabilir. Son yedekten geri yüklemeyi deneyin."));
    } catch (const framework::DatabaseError& error) {
      auto fault = framework::disk_fault_of(error);
      if (fault == framework::DiskFault::Failed && error.system_error() == 0) {
        // SQLite lost the system's error (its log's writes keep none): a
        // write of our own tells a full, read-only or refused folder from a
        // failing device.
        if (const auto tried = framework::trial_write(data_dir()); tried != framework::DiskFault::None) fault = tried;
      }
      if (fault != framework::DiskFault::None) return disk_refusal(fault, cause_of(error));
      log().error(std::string("Kayıt veritabanı hatası: ") + error.what());
      return refusal(ApiError(503, "veritabani", "Veritabanı şu an yanıt vermiyor; biraz sonra yeniden deneyin."));
    } catch (const std::system_error& error) {
      // A file the records write beside the database (std::filesystem's
      // errors are system errors too).
      const auto fault = framework::disk_fault_of(error.code());
      if (fault == framework::DiskFault::None) throw;
      return disk_refusal(fault, base::system_error_text(error.code()));
    }
  };
}

Input input_of(const Request& request) { return Input(request.body()); }

std::string query_text(const Request& request, const char* name) { return request.query(name).value_or(""); }

// The student list's query: what to find, in which order, which slice.
// A school's whole list is a few thousand rows; a screen asks for a page.
Json student_list(Db& db, const Request& r) {
  StudentQuery query{query_text(r, "ara"), query_text(r, "sinif"), query_text(r, "arsiv") == "1"};
  Json refused = Json::object();
  const std::string order = query_text(r, "sirala");
  if (order == "soyad") query.order = StudentOrder::by_name;
  else if (!order.empty() && order != "sinif") refused["sirala"] = "Sıralama \"sinif\" ya da \"soyad\" olabilir.";
  const auto whole = [&](const char* name, std::size_t fallback, std::size_t low, std::size_t high) {
    const std::string text = query_text(r, name);
    if (text.empty()) return fallback;
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
      refused[name] = "Bir tam sayı olmalı (" + std::to_string(low) + " ile " + std::to_string(high) + " arası).";
    }
    return value;
  };
  const std::size_t count = whole("adet", SIZE_MAX, 1, 1000);
  const std::size_t skip = whole("atla", 0, 0, 1000000);
  if (!refused.empty()) throw ApiError(400, "gecersiz", "Liste isteğinde hata var.", refused);
  const std::vector<Student> found = list_students(db, query);
  Json list = Json::array();
  for (std::size_t i = skip; i < found.size() && i - skip < count; ++i) list.push_back(student_json(found[i]));
  return Json{{"ogrenciler", std::move(list)}, {"toplam", found.size()}, {"numara_cakismalari", number_clashes(db)}};
}

}  // namespace

std::filesystem::path openapi_file_in(const std::filesystem::path& backend_dir) {
  return backend_dir / "api" / "openapi.json";
}

void add_records_routes(framework::Router& router, const std::filesystem::path& openapi_file) {
  const auto limit = framework::JSON_BODY_LIMIT;
  // By method: one view per method of a path.
  const auto by_method = [](std::map<std::string, framework::Handler> views) {
    return [views = std::move(views)](const Request& request) {
      const std::string method = request.method() == "HEAD" ? "GET" : request.method();
      return views.at(method)(request);
    };
  };

  router.add(OPENAPI_PATH, {"GET"}, [openapi_file](const Request&) {
    std::optional<std::string> text = base::read_small_file(openapi_file, 4u * 1024u * 1024u);
    if (!text) return framework::error_response(500, "belge_yok", "API belgesi okunamadı; program yeniden kurulmalı.");
    return framework::raw_json_response(std::move(*text));
  });

  router.add("/api/v1/okul/", {"GET", "PUT"},
             by_method({{"GET", guarded([](Db& db, const Request&) { return school_json(db); })},
                        {"PUT", guarded([](Db& db, const Request& r) {
                           Input input = input_of(r);
                           return save_school(db, input);
                         })}}),
             limit);
  router.add("/api/v1/katalog/", {"GET"}, guarded([](Db& db, const Request&) { return catalogue_json(db); }));

  router.add("/api/v1/ogrenciler/", {"GET", "POST"},
             by_method({{"GET", guarded(student_list)},
                        {"POST", guarded(
                                     [](Db& db, const Request& r) {
                                       Input input = input_of(r);
                                       return create_student(db, input);
                                     },
                                     201)}}),
             limit);
  router.add("/api/v1/ogrenciler/siniflar/", {"GET"},
             guarded([](Db& db, const Request&) { return class_counts(db); }));
  // "?deneme=1": the same checks, nothing written, 200 with the row errors.
  const auto import_rows = guarded(
      [](Db& db, const Request& r) {
        Input input = input_of(r);
        return import_students(db, input);
      },
      201);
  const auto try_rows = guarded([](Db& db, const Request& r) {
    Input input = input_of(r);
    return import_students(db, input, true);
  });
  router.add("/api/v1/ogrenciler/ice-aktar/", {"POST"},
             [=](const Request& r) { return query_text(r, "deneme") == "1" ? try_rows(r) : import_rows(r); },
             8 * limit);
  constexpr const char* STUDENTS = "/api/v1/ogrenciler/";
  router.add("/api/v1/ogrenciler/{id}/", {"GET", "PUT"},
             by_method({{"GET", guarded([=](Db& db, const Request& r) {
                           return student_json(get_student(db, id_after(r, STUDENTS)));
                         })},
                        {"PUT", guarded([=](Db& db, const Request& r) {
                           const auto id = id_after(r, STUDENTS);
                           Input input = input_of(r);
                           return update_student(db, id, input);
                         })}}),
             limit);
  router.add("/api/v1/ogrenciler/{id}/arsivle/", {"POST"}, guarded([=](Db& db, const Request& r) {
               const auto id = id_after(r, STUDENTS);
               Input input = input_of(r);
               return archive_student(db, id, input);
             }),
             limit);
  router.add("/api/v1/ogrenciler/{id}/arsivden-cikar/", {"POST"}, guarded([=](Db& db, const Request& r) {
               const auto id = id_after(r, STUDENTS);
               Input input = input_of(r);
               return unarchive_student(db, id, input);
             }),
             limit);
  router.add("/api/v1/ogrenciler/{id}/dosya/", {"GET"},
             guarded([=](Db& db, const Request& r) { return student_file(db, id_after(r, STUDENTS)); }));

  router.add("/api/v1/olaylar/", {"GET", "POST"},
             by_method({{"GET", guarded([](Db& db, const Request& r) { return list_incidents(db, query_text(r, "yil")); })},
                        {"POST", guarded(
                                     [](Db& db, const Request& r) {
                                       Input input = input_of(r);
                                       return create_incident(db, input);
                                     },
                                     201)}}),
             limit);
  constexpr const char* INCIDENTS = "/api/v1/olaylar/";
  router.add("/api/v1/olaylar/{id}/", {"GET", "PUT"},
             by_method({{"GET", guarded([=](Db& db, const Request& r) { return incident_json(db, id_after(r, INCIDENTS)); })},
                        {"PUT", guarded([=](Db& db, const Request& r) {
                           const auto id = id_after(r, INCIDENTS);
                           Input input = input_of(r);
                           return update_incident(db, id, input);
                         })}}),
             limit);

  constexpr const char* CASES = "/api/v1/vakalar/";
  router.add("/api/v1/vakalar/", {"GET"},
             guarded([](Db& db, const Request& r) { return list_cases(db, query_text(r, "asama")); }));
  router.add("/api/v1/vakalar/{id}/", {"GET"}, guarded([=](Db& db, const Request& r) {
               const auto id = id_after(r, CASES);
               settle_due_cases(db);
               return case_json(db, id);
             }));
  using Step = Json (*)(Db&, std::int64_t, Input&);
  const std::pair<const char*, Step> steps[] = {
      {"/api/v1/vakalar/{id}/savunma-istemi/", request_defence},
      {"/api/v1/vakalar/{id}/savunma/", record_defence},
      {"/api/v1/vakalar/{id}/onay/", approve},
      {"/api/v1/vakalar/{id}/bildirim/", notify},
      {"/api/v1/vakalar/{id}/itiraz/", appeal},
      {"/api/v1/vakalar/{id}/itiraz-iletimi/", forward_appeal},
      {"/api/v1/vakalar/{id}/itiraz-sonucu/", appeal_result},
      {"/api/v1/vakalar/{id}/geri-al/", withdraw},
      {"/api/v1/vakalar/{id}/eokul/", mark_eokul},
  };
  for (const auto& [path, step] : steps) {
    router.add(path, {"POST"}, guarded([=, step = step](Db& db, const Request& r) {
                 const auto id = id_after(r, CASES);
                 Input input = input_of(r);
                 return step(db, id, input);
               }),
               limit);
  }

  // A letter's number, given on its first print and the same on every
  // reprint; the kind is the last segment ("/api/v1/vakalar/4/yazilar/kurul_karari/").
  router.add("/api/v1/vakalar/{id}/yazilar/", {"GET"},
             guarded([=](Db& db, const Request& r) { return case_letters(db, id_after(r, CASES)); }));
  router.add("/api/v1/vakalar/{id}/yazilar/{tur}/", {"POST"}, guarded([=](Db& db, const Request& r) {
               const auto id = id_after(r, CASES);
               const std::string& path = r.path();
               const auto end = path.size() - 1;
               const auto start = path.rfind('/', end - 1) + 1;
               return issue_letter(db, id, path.substr(start, end - start));
             }),
             limit);

  // "?deneme=1" answers what the correction would do and writes nothing, so
  // the form can say it before it is sent.
  router.add("/api/v1/vakalar/{id}/duzeltme/", {"POST"}, guarded([](Db& db, const Request& r) {
               const auto id = id_after(r, CASES);
               Input input = input_of(r);
               return correct(db, id, input, query_text(r, "deneme") == "1");
             }),
             limit);

  router.add("/api/v1/kurul-toplantilari/", {"POST"}, guarded(
                                                          [](Db& db, const Request& r) {
                                                            Input input = input_of(r);
                                                            return create_meeting(db, input);
                                                          },
                                                          201),
             limit);
  router.add("/api/v1/kurul-toplantilari/{id}/", {"GET"}, guarded([](Db& db, const Request& r) {
               return meeting_json(db, id_after(r, "/api/v1/kurul-toplantilari/"));
             }));

  router.add("/api/v1/ozet/", {"GET"}, guarded([](Db& db, const Request& r) {
               Json body = overview(db, query_text(r, "yil"));
               // The disk's state, so the page can say why writes fail (and
               // stop saying it once a check finds room again).
               Json state = nullptr;
               if (const auto fault = disk().check()) {
                 state = Json{{"durum", fault->status}, {"code", fault->code}, {"message", fault->message}};
               }
               body["disk_durumu"] = std::move(state);
               return body;
             }));
  router.add("/api/v1/degisiklikler/", {"GET"}, guarded([](Db& db, const Request& r) {
               std::optional<std::int64_t> record;
               if (const auto text = r.query("kayit_id"); text && !text->empty()) {
                 std::int64_t value = 0;
                 const auto [ptr, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
                 if (ec != std::errc() || ptr != text->data() + text->size()) {
                   throw ApiError(400, "gecersiz", "Kayıt numarası bir sayı olmalı.",
                                  Json{{"kayit_id", "Kayıt numarası bir sayı olmalı."}});
                 }
                 record = value;
               }
               return change_log(db, query_text(r, "tablo"), record);
             }));
}

void register_records_app() {
  framework::register_app("kayitlar", [](framework::AppContext& context) {
    add_records_routes(context.router, openapi_file_in(context.settings.base_dir));
  });
}

}  // namespace records
