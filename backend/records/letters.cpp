#include "backend/records/letters.hpp"

#include <string_view>

namespace records {

namespace {

// The letters a case prints, and the step each needs to have happened: a
// number given to a letter that cannot yet be written would be a gap in the
// register.
struct Kind {
  std::string_view name;
  const char* needs;  // SQL that finds a row when the letter can be written
  const char* refusal;
};

constexpr Kind KINDS[] = {
    {"olay_tutanagi", "SELECT 1 FROM cases WHERE id = ?", ""},
    {"savunma_istemi", "SELECT 1 FROM cases WHERE id = ? AND defence_requested_on IS NOT NULL",
     "Savunma istenmeden savunma istem yazısına sayı verilemez."},
    {"kurul_karari", "SELECT 1 FROM decisions WHERE case_id = ?",
     "Kurul kararı verilmeden karar yazısına sayı verilemez."},
    {"veli_bildirimi", "SELECT 1 FROM decisions WHERE case_id = ?",
     "Kurul kararı verilmeden veliye bildirim yazısına sayı verilemez."},
};

const Kind* find_kind(const std::string& name) {
  for (const Kind& kind : KINDS) {
    if (kind.name == name) return &kind;
  }
  return nullptr;
}

Json letter_json(const std::string& kind, const Statement& row) {
  const std::int64_t number = row.integer(0);
  return Json{{"tur", kind},
              {"sayi", row.text(1) + "-" + std::to_string(number)},
              {"sira", number},
              {"egitim_yili", row.text(2)},
              {"tarih", row.text(3)}};
}

constexpr const char* LETTER = "SELECT number, institution_code, academic_year, issued_on FROM letters ";

void require_case(Db& db, std::int64_t case_id) {
  if (!db.query("SELECT 1 FROM cases WHERE id = ?", case_id).step()) throw not_found("Vaka");
}

}  // namespace

Json issue_letter(Db& db, std::int64_t case_id, const std::string& kind_name) {
  const Kind* kind = find_kind(kind_name);
  if (!kind) throw not_found("Yazı türü");
  WriteTransaction transaction(db);
  {
    auto given = db.query(std::string(LETTER) + "WHERE case_id = ? AND kind = ?", case_id, kind_name);
    if (given.step()) return letter_json(kind_name, given);
  }
  require_case(db, case_id);
  if (!db.query(kind->needs, case_id).step()) throw wrong_stage(kind->refusal);
  auto school = db.query("SELECT institution_code FROM school WHERE id = 1");
  const std::string code = school.step() ? school.text(0) : std::string();
  if (code.empty()) {
    throw ApiError(409, "kurum_kodu_yok",
                   "Yazıya sayı verilebilmesi için önce Okul ekranında kurum kodunu girin.");
  }
  const Date issued = today();
  const std::string year = academic_year_of(issued);
  // The sequence is the register itself: the next number after the year's
  // highest, under the write lock, so two letters never share one.
  auto last = db.query("SELECT coalesce(max(number), 0) FROM letters WHERE academic_year = ?", year);
  last.step();
  const std::int64_t number = last.integer(0) + 1;
  db.run("INSERT INTO letters (case_id, kind, academic_year, number, institution_code, issued_on) "
         "VALUES (?, ?, ?, ?, ?, ?)",
         case_id, kind_name, year, number, code, date_text(issued));
  log_change(db, "vaka", case_id, "yazi_sayisi", {"yazilar"}, kind_name);
  transaction.commit();
  auto given = db.query(std::string(LETTER) + "WHERE case_id = ? AND kind = ?", case_id, kind_name);
  given.step();
  return letter_json(kind_name, given);
}

Json case_letters(Db& db, std::int64_t case_id) {
  require_case(db, case_id);
  Json letters = Json::array();
  auto rows = db.query("SELECT number, institution_code, academic_year, issued_on, kind FROM letters "
                       "WHERE case_id = ? ORDER BY number",
                       case_id);
  while (rows.step()) letters.push_back(letter_json(rows.text(4), rows));
  return Json{{"yazilar", letters}};
}

}  // namespace records
