#include "backend/records/school.hpp"

#include <algorithm>
#include <vector>

#include "backend/records/board.hpp"
#include "backend/records/holidays.hpp"

namespace records {

Json school_json(Db& db) {
  Json out;
  auto row = db.query(
      "SELECT name, academic_year, principal, deputy, province, district, board_json, surum, institution_code "
      "FROM school WHERE id = 1");
  const bool saved = row.step();
  out["ad"] = saved ? row.text(0) : "";
  out["egitim_yili"] = saved ? row.text(1) : "";
  out["mudur"] = saved ? unseal(row.optional_text(2)) : "";
  out["mudur_yardimcisi"] = saved ? unseal(row.optional_text(3)) : "";
  out["il"] = saved ? row.text(4) : "";
  out["ilce"] = saved ? row.text(5) : "";
  out["kurum_kodu"] = saved ? row.text(8) : "";
  out["kurul_uyeleri"] = saved ? Json::parse(unseal(row.optional_text(6))) : Json::array();
  // The school's own days; the national ones are served beside them and
  // are not the school's to change.
  out["tatiller"] = school_days_json(db);
  const int year = static_cast<int>(today().year());
  out["ulusal_tatiller"] = national_days_json(db, year - 1, year + 1);
  out["surum"] = saved ? row.integer(7) : 0;
  return out;
}

// A member left out of the body keeps its stored value (a client that
// knows only some members cannot empty the others by accident); one sent as
// null or empty ("" or []) is emptied.
Json save_school(Db& db, Input& input) {
  const std::string name = input.text("ad", true);
  const std::string year = input.text("egitim_yili", true, 9);
  if (!year.empty() && !academic_year(year)) input.refuse("egitim_yili", "Eğitim yılı 2026-2027 biçiminde olmalı.");
  const auto optional_member = [&](const char* member, std::size_t max_chars) -> std::optional<std::string> {
    if (!input.present(member)) return std::nullopt;
    return input.text(member, false, max_chars);
  };
  const std::optional<std::string> principal = optional_member("mudur", 200);
  const std::optional<std::string> deputy = optional_member("mudur_yardimcisi", 200);
  const std::optional<std::string> province = optional_member("il", 60);
  const std::optional<std::string> district = optional_member("ilce", 60);
  // The ministry's institution code heads every letter number; it is a
  // number, and only digits keep a "Sayı:" line unambiguous.
  const std::optional<std::string> code = optional_member("kurum_kodu", 12);
  if (code && !std::all_of(code->begin(), code->end(), [](char c) { return c >= '0' && c <= '9'; })) {
    input.refuse("kurum_kodu", "Kurum kodu yalnızca rakamlardan oluşmalı.");
  }
  const std::optional<Json> board = read_board_members(input);
  const auto holidays = read_school_days(db, input);
  const std::int64_t surum = input.surum();
  input.finish();

  WriteTransaction transaction(db);
  auto current = db.query(
      "SELECT surum, principal, deputy, province, district, board_json, institution_code FROM school WHERE id = 1");
  const bool saved = current.step();
  const std::int64_t stored = saved ? current.integer(0) : 0;
  if (stored != surum) throw stale_version();
  // The stored tokens of the members left out, as they are.
  const auto kept = [&](int column, const std::optional<std::string>& sent, bool sealed) -> std::string {
    if (sent) return sealed ? seal(*sent) : *sent;
    if (saved) return current.text(column);
    return sealed ? seal(std::string()) : std::string();
  };
  const std::string principal_value = kept(1, principal, true);
  const std::string deputy_value = kept(2, deputy, true);
  const std::string province_value = kept(3, province, false);
  const std::string district_value = kept(4, district, false);
  const std::string code_value = kept(6, code, false);
  const std::string board_value = board ? seal(board->dump()) : saved ? current.text(5) : seal(std::string("[]"));
  db.run(
      "INSERT INTO school (id, name, academic_year, principal, deputy, province, district, board_json, surum, "
      "institution_code) VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET name = excluded.name, "
      "academic_year = excluded.academic_year, principal = excluded.principal, deputy = excluded.deputy, "
      "province = excluded.province, district = excluded.district, board_json = excluded.board_json, "
      "surum = excluded.surum, institution_code = excluded.institution_code",
      name, year, principal_value, deputy_value, province_value, district_value,
      board_value, stored + 1, code_value);
  if (holidays) replace_school_days(db, *holidays);
  std::vector<std::string> fields{"ad", "egitim_yili"};
  for (const char* member : {"mudur", "mudur_yardimcisi", "il", "ilce", "kurum_kodu", "kurul_uyeleri", "tatiller"}) {
    if (input.present(member)) fields.emplace_back(member);
  }
  log_change(db, "okul", 1, stored == 0 ? "ekle" : "guncelle", fields);
  transaction.commit();
  return school_json(db);
}

std::optional<Sanction> find_sanction(Db& db, const std::string& code) {
  auto row = db.query(
      "SELECT code, name, article, has_days, days_min, days_max, approver, appeal_body, community_service_allowed "
      "FROM sanctions WHERE code = ?",
      code);
  if (!row.step()) return std::nullopt;
  return Sanction{row.text(0),           row.text(1),          row.text(2), row.integer(3) != 0,
                  row.optional_integer(4), row.optional_integer(5), row.text(6), row.text(7),
                  row.integer(8) != 0};
}

bool behaviour_in_force(Db& db, const std::string& code) {
  auto row = db.query("SELECT in_force FROM behaviours WHERE code = ?", code);
  return row.step() && row.integer(0) != 0;
}

std::optional<std::string> behaviour_text(Db& db, const std::string& code) {
  auto row = db.query("SELECT article, text FROM behaviours WHERE code = ?", code);
  if (!row.step()) return std::nullopt;
  return row.text(0) + " " + row.text(1);
}

Json catalogue_json(Db& db) {
  Json sanctions = Json::array();
  auto rows = db.query(
      "SELECT code, name, article, has_days, days_min, days_max, approver, appeal_body, community_service_allowed, "
      "position FROM sanctions ORDER BY position, code");
  while (rows.step()) {
    Json one;
    one["kod"] = rows.text(0);
    one["ad"] = rows.text(1);
    one["madde"] = rows.text(2);
    one["gun_var"] = rows.integer(3) != 0;
    one["gun_en_az"] = rows.is_null(4) ? Json(nullptr) : Json(rows.integer(4));
    one["gun_en_cok"] = rows.is_null(5) ? Json(nullptr) : Json(rows.integer(5));
    one["onaylayan"] = rows.text(6);
    one["itiraz_merci"] = rows.text(7);
    one["toplum_hizmeti_olabilir"] = rows.integer(8) != 0;
    // The sanction's level, as a behaviour's: toplum hizmeti stands where kınama does.
    one["duzey"] = rows.integer(9);
    sanctions.push_back(one);
  }
  Json behaviours = Json::array();
  // Entries no longer in force stay listed, so that an incident recorded
  // under one still reads its own text; a new incident may not use them.
  auto list = db.query(
      "SELECT code, sanction_code, article, text, in_force, note, level FROM behaviours ORDER BY position, in_force");
  while (list.step()) {
    behaviours.push_back(Json{{"kod", list.text(0)},
                              {"ceza_kodu", list.text(1)},
                              {"madde", list.text(2)},
                              {"metin", list.text(3)},
                              {"yururlukte", list.integer(4) != 0},
                              {"not", list.text(5)},
                              {"duzey", list.integer(6)}});
  }
  return Json{{"cezalar", sanctions}, {"davranislar", behaviours}};
}

}  // namespace records
