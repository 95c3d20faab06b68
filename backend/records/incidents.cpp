#include "backend/records/incidents.hpp"

#include "backend/records/school.hpp"
#include "backend/records/students.hpp"

namespace records {

namespace {

constexpr const char* INCIDENT_COLUMNS =
    "SELECT id, occurred_on, occurred_at, place_enc, description_enc, reporter_enc, witnesses_enc, behaviour_code, "
    "behaviour_text_enc, surum FROM incidents";

Json read_incident(Db& db, const Statement& row, bool with_cases) {
  Json out;
  const std::int64_t id = row.integer(0);
  out["id"] = id;
  out["tarih"] = row.text(1);
  out["saat"] = row.is_null(2) ? Json(nullptr) : Json(row.text(2));
  out["yer"] = unseal(row.optional_text(3));
  out["aciklama"] = unseal(row.optional_text(4));
  out["bildiren"] = unseal(row.optional_text(5));
  out["tanikler"] = Json::parse(unseal(row.optional_text(6)));
  out["davranis_kodu"] = row.is_null(7) ? Json(nullptr) : Json(row.text(7));
  std::optional<std::string> behaviour = unseal_optional(row.optional_text(8));
  if (!behaviour && !row.is_null(7)) behaviour = behaviour_text(db, row.text(7));
  out["davranis_metni"] = behaviour ? Json(*behaviour) : Json(nullptr);
  out["surum"] = row.integer(9);
  if (with_cases) {
    Json cases = Json::array();
    auto list = db.query("SELECT id, student_id, stage, surum FROM cases WHERE incident_id = ? ORDER BY id", id);
    while (list.step()) {
      Json one{{"id", list.integer(0)}, {"ogrenci_id", list.integer(1)}, {"asama", list.text(2)},
               {"surum", list.integer(3)}};
      if (const auto student = find_student(db, list.integer(1))) {
        one["ogrenci_adi"] = student->first_name + " " + student->last_name;
        one["sinif"] = student->class_name;
      }
      cases.push_back(one);
    }
    out["vakalar"] = cases;
  }
  return out;
}

bool valid_time(const std::string& text) {
  if (text.size() != 5 || text[2] != ':') return false;
  for (std::size_t i : {0u, 1u, 3u, 4u}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return std::stoi(text.substr(0, 2)) < 24 && std::stoi(text.substr(3, 2)) < 60;
}

// The date of the earliest defence request of the incident's cases still
// running (a withdrawn case no longer holds the incident's date).
std::optional<std::string> first_defence_request(Db& db, std::int64_t incident_id) {
  auto row = db.query(
      "SELECT min(defence_requested_on) FROM cases WHERE incident_id = ? AND stage <> 'geri_alindi'", incident_id);
  return row.step() ? row.optional_text(0) : std::nullopt;
}

}  // namespace

Json incident_json(Db& db, std::int64_t id, bool with_cases) {
  auto row = db.query(std::string(INCIDENT_COLUMNS) + " WHERE id = ?", id);
  if (!row.step()) throw not_found("Olay");
  return read_incident(db, row, with_cases);
}

Json list_incidents(Db& db, const std::string& year) {
  Json list = Json::array();
  std::string first = "0000-00-00", last = "9999-12-31";
  if (!year.empty()) {
    const auto range = academic_year(year);
    if (!range) throw ApiError(400, "gecersiz", "Eğitim yılı 2026-2027 biçiminde olmalı.", Json{{"yil", "Eğitim yılı 2026-2027 biçiminde olmalı."}});
    first = date_text(range->first);
    last = date_text(range->last);
  }
  auto rows = db.query(std::string(INCIDENT_COLUMNS) + " WHERE occurred_on BETWEEN ? AND ? ORDER BY occurred_on DESC, id DESC",
                       first, last);
  while (rows.step()) list.push_back(read_incident(db, rows, true));
  return Json{{"olaylar", list}};
}

Json create_incident(Db& db, Input& input) {
  const auto date = input.date("tarih", true);
  if (const auto refusal = date ? too_early_refusal(*date) : std::nullopt) input.refuse("tarih", *refusal);
  const std::string time = input.text("saat", false, 5);
  if (!time.empty() && !valid_time(time)) input.refuse("saat", "Saat SS:DD biçiminde olmalı (ör. 10:45).");
  const std::string place = input.text("yer", true, 200);
  const std::string description = input.long_text("aciklama", true, 10000);
  const std::string reporter = input.text("bildiren", false, 200);
  const std::vector<std::string> witnesses = input.texts("tanikler", false, 200);
  const std::string behaviour_code = input.text("davranis_kodu", false, 20);
  const std::string behaviour_free = input.text("davranis_metni", false, 1000);
  if (!behaviour_code.empty() && !behaviour_text(db, behaviour_code)) {
    input.refuse("davranis_kodu", "Bu davranış katalogda yok.");
  } else if (!behaviour_code.empty() && !behaviour_in_force(db, behaviour_code)) {
    input.refuse("davranis_kodu", "Bu madde yönetmelikte artık bu metinle yer almıyor; katalogdaki güncel maddeyi seçin.");
  }
  const std::vector<std::int64_t> student_ids = input.ids("ogrenci_idleri", true);
  for (const auto id : student_ids) {
    const auto student = find_student(db, id);
    if (!student) {
      input.refuse("ogrenci_idleri", "Seçilen öğrencilerden biri bulunamadı.");
    } else if (student->archived) {
      input.refuse("ogrenci_idleri", student->first_name + " " + student->last_name + " arşivde; olay eklenemez.");
    }
  }
  input.finish();

  WriteTransaction transaction(db);
  db.run(
      "INSERT INTO incidents (occurred_on, occurred_at, place_enc, description_enc, reporter_enc, witnesses_enc, "
      "behaviour_code, behaviour_text_enc) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      date_text(*date), time.empty() ? std::nullopt : std::optional(time), seal(place), seal(description),
      seal(reporter), seal(Json(witnesses).dump()),
      behaviour_code.empty() ? std::nullopt : std::optional(behaviour_code),
      behaviour_free.empty() ? std::nullopt : std::optional(seal(behaviour_free)));
  const std::int64_t id = db.last_id();
  log_change(db, "olay", id, "ekle",
             {"tarih", "saat", "yer", "aciklama", "bildiren", "tanikler", "davranis_kodu", "davranis_metni"});
  for (const auto student_id : student_ids) {
    db.run("INSERT INTO cases (incident_id, student_id, stage) VALUES (?, ?, 'savunma_istenecek')", id, student_id);
    log_change(db, "vaka", db.last_id(), "ekle", {"olay_id", "ogrenci_id", "asama"});
  }
  transaction.commit();
  return incident_json(db, id);
}

Json update_incident(Db& db, std::int64_t id, Input& input) {
  const std::optional<Date> date = input.present("tarih") ? input.date("tarih", true) : std::nullopt;
  const std::optional<std::string> time =
      input.present("saat") ? std::optional(input.text("saat", false, 5)) : std::nullopt;
  if (time && !time->empty() && !valid_time(*time)) input.refuse("saat", "Saat SS:DD biçiminde olmalı (ör. 10:45).");
  const std::optional<std::string> place = input.present("yer") ? std::optional(input.text("yer", true, 200)) : std::nullopt;
  const std::optional<std::string> description =
      input.present("aciklama") ? std::optional(input.long_text("aciklama", true, 10000)) : std::nullopt;
  const std::optional<std::string> reporter =
      input.present("bildiren") ? std::optional(input.text("bildiren", false, 200)) : std::nullopt;
  const std::optional<std::vector<std::string>> witnesses =
      input.present("tanikler") ? std::optional(input.texts("tanikler", false, 200)) : std::nullopt;
  std::optional<std::string> reason = input.optional_text("neden", 500);
  if (reason && reason->empty()) reason.reset();  // no reason given: none logged
  const std::int64_t surum = input.surum();
  input.finish();

  WriteTransaction transaction(db);
  check_version(db, "incidents", id, surum);
  const Json stored = incident_json(db, id, /*with_cases=*/false);
  if (date) {
    if (const auto requested = first_defence_request(db, id); requested && date_text(*date) > *requested) {
      input.refuse("tarih", "Olay tarihi, savunmanın istendiği " + shown_date(*requested) + " tarihinden sonra olamaz.");
      input.finish();
    }
  }
  Json next = stored;
  if (date) next["tarih"] = date_text(*date);
  if (time) next["saat"] = time->empty() ? Json(nullptr) : Json(*time);
  if (place) next["yer"] = *place;
  if (description) next["aciklama"] = *description;
  if (reporter) next["bildiren"] = *reporter;
  if (witnesses) next["tanikler"] = *witnesses;
  Json old_values = Json::object();
  for (const char* field : {"tarih", "saat", "yer", "aciklama", "bildiren", "tanikler"}) {
    if (next[field] != stored[field]) old_values[field] = stored[field];
  }
  if (old_values.empty()) return incident_json(db, id);  // nothing to log, and the version stays
  db.run(
      "UPDATE incidents SET occurred_on = ?, occurred_at = ?, place_enc = ?, description_enc = ?, reporter_enc = ?, "
      "witnesses_enc = ?, surum = surum + 1 WHERE id = ?",
      next["tarih"].get<std::string>(),
      next["saat"].is_null() ? std::nullopt : std::optional(next["saat"].get<std::string>()),
      seal(next["yer"].get<std::string>()), seal(next["aciklama"].get<std::string>()),
      seal(next["bildiren"].get<std::string>()), seal(next["tanikler"].dump()), id);
  log_edit(db, "olay", id, "guncelle", old_values, reason);
  transaction.commit();
  return incident_json(db, id);
}

}  // namespace records
