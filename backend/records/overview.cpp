#include "backend/records/overview.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "backend/records/cases.hpp"
#include "backend/records/holidays.hpp"
#include "backend/records/students.hpp"

namespace records {

namespace {

constexpr const char* SANCTION_NAME =
    "(SELECT name FROM sanctions WHERE code = d.sanction_code)";

// A file entry with its date kept beside it for sorting.
using Entries = std::vector<std::pair<std::string, Json>>;

void add(Entries& list, const std::optional<std::string>& date, const char* kind, std::int64_t case_id,
         const std::string& title, const std::string& detail) {
  if (!date) return;
  list.emplace_back(*date, Json{{"tarih", *date}, {"tur", kind}, {"vaka_id", case_id}, {"baslik", title},
                                {"ayrinti", detail}});
}

std::string current_year(Db& db) {
  auto row = db.query("SELECT academic_year FROM school WHERE id = 1");
  if (row.step() && academic_year(row.text(0))) return row.text(0);
  return academic_year_of(today());
}

}  // namespace

Json student_file(Db& db, std::int64_t student_id) {
  const Student student = get_student(db, student_id);
  settle_due_cases(db);
  Entries entries;
  Json summaries = Json::array();
  std::optional<Calendar> calendar;  // read only for a student with a suspension in force
  Json attendance = nullptr;
  auto rows = db.query(
      std::string("SELECT c.id, c.stage, i.occurred_on, i.place_enc, i.behaviour_code, c.defence_requested_on, "
                  "c.defence_due, c.defence_on, c.defence_not_given, d.decided_on, ") +
          SANCTION_NAME +
          ", d.days, d.approved_on, d.approver, c.notified_on, c.appeal_due, c.appeal_on, c.appeal_result_on, "
          "c.appeal_result, c.final_on, d.sanction_code, c.surum, i.id, c.appeal_sanction_code, "
          "(SELECT name FROM sanctions WHERE code = c.appeal_sanction_code), c.appeal_days, c.appeal_decided_by, "
          "c.appeal_decision_no "
          "FROM cases c JOIN incidents i ON i.id = c.incident_id LEFT JOIN decisions d ON d.case_id = c.id "
          "WHERE c.student_id = ? ORDER BY i.occurred_on, c.id",
      student_id);
  while (rows.step()) {
    const std::int64_t id = rows.integer(0);
    const std::string place = unseal(rows.optional_text(3));
    const std::string sanction = rows.is_null(20) ? "Ceza verilmesine yer olmadığı" : rows.text(10);
    add(entries, rows.optional_text(2), "olay", id, "Olay tutanağı", place);
    add(entries, rows.optional_text(5), "savunma_istemi", id, "Yazılı savunma istendi",
        "Son gün: " + shown_date(rows.text(6)));
    if (rows.integer(8) != 0) {
      add(entries, rows.optional_text(7) ? rows.optional_text(7) : rows.optional_text(6), "savunma", id,
          "Savunma vermedi", "Süresi içinde savunma vermedi.");
    } else {
      add(entries, rows.optional_text(7), "savunma", id, "Yazılı savunma alındı", "");
    }
    std::string decision = sanction;
    if (!rows.is_null(11)) decision += " (" + std::to_string(rows.integer(11)) + " gün)";
    add(entries, rows.optional_text(9), "karar", id, "Kurul kararı", decision);
    add(entries, rows.optional_text(12), "onay", id, "Karar onaylandı", rows.text(13));
    add(entries, rows.optional_text(14), "bildirim", id, "Veliye bildirildi", "İtiraz son günü: " + shown_date(rows.text(15)));
    add(entries, rows.optional_text(16), "itiraz", id, "İtiraz edildi", "");
    // The sanction in force: the board's, unless the appeal body lifted or
    // changed it; the board's decision stays above as it was made.
    const std::string result = rows.text(18);
    std::optional<std::string> in_force_code = rows.optional_text(20);
    std::string in_force = decision;
    std::string outcome = result;
    std::string body = rows.text(26);
    if (!rows.is_null(27)) body += (body.empty() ? "" : ", ") + std::string("sayı ") + rows.text(27);
    if (result == "kaldirildi") {
      in_force_code.reset();
      in_force = "Ceza kaldırıldı; yürürlükte ceza yok";
      outcome = "Ceza kaldırıldı";
    } else if (result == "degistirildi") {
      in_force_code = rows.optional_text(23);
      in_force = rows.text(24);
      if (!rows.is_null(25)) in_force += " (" + std::to_string(rows.integer(25)) + " gün)";
      outcome = "Ceza değiştirildi: " + in_force;
    } else if (result == "onaylandi") {
      outcome = "Karar onaylandı";
    }
    if (!body.empty()) outcome += " (" + body + ")";
    add(entries, rows.optional_text(17), "itiraz_sonucu", id, "İtiraz sonuçlandı", outcome);
    add(entries, rows.optional_text(19), "kesinlesme", id, "Karar kesinleşti", in_force);
    // What a final sanction in force means for attendance: the school days
    // of a suspension (from the day after it became final, as the case
    // shows them), or no attendance until the transfer (169/6).
    Json suspension_first = nullptr, suspension_last = nullptr;
    const bool final = rows.text(1) == "kesinlesti";
    const std::optional<std::int64_t> days_in_force =
        result == "degistirildi" ? rows.optional_integer(25) : rows.optional_integer(11);
    const auto final_day = rows.is_null(19) ? std::nullopt : parse_date(rows.text(19));
    if (final && final_day && in_force_code == "kisa_sureli_uzaklastirma" && days_in_force) {
      if (!calendar) calendar = load_calendar(db);
      const SchoolDaySpan span = school_days_from(Date{std::chrono::sys_days{*final_day} + std::chrono::days{1}},
                                                  static_cast<int>(*days_in_force), *calendar);
      suspension_first = date_text(span.first);
      suspension_last = date_text(span.last);
      add(entries, date_text(span.first), "uzaklastirma", id, "Okuldan uzaklaştırma",
          display_date(span.first) + " – " + display_date(span.last) + " (" + std::to_string(*days_in_force) +
              " ders günü)");
    }
    if (final && in_force_code == "okul_degistirme") {
      attendance = "Okul değiştirme cezası kesinleşti; öğrenci nakli yapılıncaya kadar okula devam etmez.";
    }
    summaries.push_back(Json{{"id", id},
                             {"olay_id", rows.integer(22)},
                             {"olay_tarihi", rows.text(2)},
                             {"asama", rows.text(1)},
                             {"davranis_kodu", rows.is_null(4) ? Json(nullptr) : Json(rows.text(4))},
                             {"ceza_kodu", in_force_code ? Json(*in_force_code) : Json(nullptr)},
                             {"ceza_adi", rows.is_null(9) ? Json(nullptr) : Json(in_force)},
                             {"kurul_cezasi", rows.is_null(9) ? Json(nullptr) : Json(decision)},
                             {"uzaklastirma_baslangic", suspension_first},
                             {"uzaklastirma_bitis", suspension_last},
                             {"surum", rows.integer(21)}});
  }
  // Corrections of all the student's cases in one query.
  auto corrections = db.query(
      "SELECT substr(r.made_at, 1, 10), r.field, r.reason_enc, r.case_id FROM corrections r "
      "JOIN cases c ON c.id = r.case_id WHERE c.student_id = ? ORDER BY r.id",
      student_id);
  while (corrections.step()) {
    add(entries, corrections.text(0), "duzeltme", corrections.integer(3),
        corrections.text(1) == "karar" ? "Karar düzeltildi" : "Bildirim düzeltildi",
        unseal(corrections.optional_text(2)));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json list = Json::array();
  for (auto& entry : entries) list.push_back(std::move(entry.second));
  return Json{{"ogrenci", student_json(student)},
              {"kayitlar", std::move(list)},
              {"vakalar", std::move(summaries)},
              {"devam_durumu", std::move(attendance)}};
}

Json overview(Db& db, const std::string& requested_year) {
  const std::string year = requested_year.empty() ? current_year(db) : requested_year;
  const auto range = academic_year(year);
  if (!range) {
    throw ApiError(400, "gecersiz", "Eğitim yılı 2026-2027 biçiminde olmalı.",
                   Json{{"yil", "Eğitim yılı 2026-2027 biçiminde olmalı."}});
  }
  settle_due_cases(db);
  const std::string first = date_text(range->first), last = date_text(range->last);
  Json stages = Json::object();
  for (const char* stage : {"savunma_istenecek", "savunma_bekleniyor", "karar_bekleniyor", "onay_bekleniyor",
                            "bildirim_bekleniyor", "itiraz_suresi", "itiraz_incelemede"}) {
    stages[stage] = 0;
  }
  {
    auto rows = db.query(
        "SELECT stage, count(*) FROM cases WHERE stage NOT IN ('kesinlesti', 'kapandi', 'geri_alindi') GROUP BY stage");
    while (rows.step()) stages[rows.text(0)] = rows.integer(1);
  }
  const Calendar holidays = load_calendar(db);
  const Date now = today();
  const Date horizon = add_business_days(now, 5, holidays);
  Json upcoming = Json::array();
  {
    auto rows = db.query(
        "SELECT id, student_id, 'savunma', defence_due FROM cases WHERE stage = 'savunma_bekleniyor' "
        "AND defence_due BETWEEN ? AND ? UNION ALL "
        "SELECT id, student_id, 'itiraz', appeal_due FROM cases WHERE stage = 'itiraz_suresi' "
        "AND appeal_due BETWEEN ? AND ? UNION ALL "
        // The school's forwarding of an appeal stays listed once overdue: it
        // is the school's own duty and the student waits on it.
        "SELECT id, student_id, 'itiraz_iletimi', forward_due FROM cases WHERE stage = 'itiraz_incelemede' "
        "AND forwarded_on IS NULL AND forward_due <= ? ORDER BY 4, 1",
        date_text(now), date_text(horizon), date_text(now), date_text(horizon), date_text(horizon));
    while (rows.step()) {
      const auto student = find_student(db, rows.integer(1));
      const auto due = parse_date(rows.text(3));
      upcoming.push_back(Json{{"vaka_id", rows.integer(0)},
                              {"ogrenci", student ? student->first_name + " " + student->last_name : ""},
                              {"tur", rows.text(2)},
                              {"son_gun", rows.text(3)},
                              {"kalan_is_gunu", due ? business_days_left(now, *due, holidays) : 0}});
    }
  }
  // Final decisions of the year by the sanction now in force (after an
  // appeal that lifted or changed it).
  Json in_force = Json::array();
  {
    auto rows = db.query(
        "SELECT s.name, count(*) FROM cases c JOIN incidents i ON i.id = c.incident_id "
        "JOIN decisions d ON d.case_id = c.id "
        "JOIN sanctions s ON s.code = CASE c.appeal_result WHEN 'kaldirildi' THEN NULL "
        "WHEN 'degistirildi' THEN c.appeal_sanction_code ELSE d.sanction_code END "
        "WHERE c.stage = 'kesinlesti' AND i.occurred_on BETWEEN ? AND ? GROUP BY s.code ORDER BY s.position",
        first, last);
    while (rows.step()) in_force.push_back(Json{{"ceza", rows.text(0)}, {"sayi", rows.integer(1)}});
  }
  // Final decisions in force not yet entered into e-Okul, of any year: one
  // left over from last year still has to be entered. Toplum hizmeti is
  // never entered, so it is never listed.
  Json not_entered = Json::array();
  {
    auto rows = db.query(
        "SELECT c.id, c.student_id, s.name, c.final_on FROM cases c JOIN decisions d ON d.case_id = c.id "
        "JOIN sanctions s ON s.code = CASE c.appeal_result WHEN 'kaldirildi' THEN NULL "
        "WHEN 'degistirildi' THEN c.appeal_sanction_code ELSE d.sanction_code END "
        "WHERE c.stage = 'kesinlesti' AND d.eokul_on IS NULL AND d.community_service = 0 "
        "AND s.code <> 'toplum_hizmeti' ORDER BY c.final_on, c.id");
    while (rows.step()) {
      const auto student = find_student(db, rows.integer(1));
      not_entered.push_back(Json{{"vaka_id", rows.integer(0)},
                                 {"ogrenci", student ? student->first_name + " " + student->last_name : ""},
                                 {"ceza", rows.text(2)},
                                 {"kesinlesme_tarihi", rows.is_null(3) ? Json(nullptr) : Json(rows.text(3))}});
    }
  }
  std::map<std::string, int> by_class;
  std::map<std::string, int> by_behaviour;
  {
    auto rows = db.query(
        "SELECT c.student_id, i.behaviour_code, b.article, b.text, i.behaviour_text_enc FROM cases c "
        "JOIN incidents i ON i.id = c.incident_id LEFT JOIN behaviours b ON b.code = i.behaviour_code "
        "WHERE i.occurred_on BETWEEN ? AND ? AND c.stage <> 'geri_alindi'",
        first, last);
    while (rows.step()) {
      if (const auto student = find_student(db, rows.integer(0))) ++by_class[student->class_name];
      std::string behaviour;
      if (!rows.is_null(1)) {
        behaviour = rows.text(2) + " " + rows.text(3);
      } else if (!rows.is_null(4)) {
        behaviour = unseal(rows.optional_text(4));
      } else {
        behaviour = "Belirtilmemiş";
      }
      ++by_behaviour[behaviour];
    }
  }
  Json classes = Json::array();
  std::vector<std::pair<std::string, int>> class_list(by_class.begin(), by_class.end());
  std::sort(class_list.begin(), class_list.end(), [](const auto& a, const auto& b) {
    const int ga = std::atoi(a.first.c_str()), gb = std::atoi(b.first.c_str());
    return ga != gb ? ga < gb : a.first < b.first;
  });
  for (const auto& [name, count] : class_list) classes.push_back(Json{{"sinif", name}, {"sayi", count}});
  std::vector<std::pair<std::string, int>> behaviour_list(by_behaviour.begin(), by_behaviour.end());
  std::stable_sort(behaviour_list.begin(), behaviour_list.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  Json behaviours = Json::array();
  for (const auto& [name, count] : behaviour_list) behaviours.push_back(Json{{"davranis", name}, {"sayi", count}});
  return Json{{"yil", year},
              {"asamalara_gore", stages},
              {"yaklasan_sureler", upcoming},
              {"yururlukteki_cezalar", in_force},
              {"eokul_bekleyenler", not_entered},
              {"sinifa_gore", classes},
              {"davranisa_gore", behaviours}};
}

Json change_log(Db& db, const std::string& table, std::optional<std::int64_t> record_id) {
  Json list = Json::array();
  auto rows = db.query(
      "SELECT at, table_name, record_id, action, fields, reason_enc, old_values_enc FROM change_log "
      "WHERE (?1 = '' OR table_name = ?1) AND (?2 IS NULL OR record_id = ?2) ORDER BY id DESC LIMIT 1000",
      table, record_id);
  while (rows.step()) {
    Json fields = Json::array();
    const std::string text = rows.text(4);
    std::size_t start = 0;
    while (start < text.size()) {
      const auto comma = text.find(',', start);
      fields.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    list.push_back(Json{{"zaman", rows.text(0)},
                        {"tablo", rows.text(1)},
                        {"kayit_id", rows.integer(2)},
                        {"islem", rows.text(3)},
                        {"alanlar", fields},
                        {"neden", rows.is_null(5) ? Json(nullptr) : Json(unseal(rows.optional_text(5)))},
                        {"eski_degerler", rows.is_null(6) ? Json(nullptr) : Json::parse(unseal(rows.optional_text(6)))}});
  }
  return Json{{"degisiklikler", list}};
}

}  // namespace records
