#include "backend/records/board.hpp"

#include <array>
#include <set>

namespace records {

namespace {

constexpr std::array<const char*, 5> ROLES{"baskan", "mudur_yardimcisi", "ogretmen", "onur_kurulu_ikinci_baskani",
                                           "veli"};

bool known_role(const std::string& role) {
  for (const char* one : ROLES) {
    if (role == one) return true;
  }
  return false;
}

Json stored_members(Db& db) {
  auto row = db.query("SELECT board_json FROM school WHERE id = 1");
  if (!row.step()) return Json::array();
  Json members = Json::parse(unseal(row.optional_text(0)), nullptr, false);
  return members.is_array() ? members : Json::array();
}

// The sanction's level: its place among the four of 163/1.
std::optional<int> sanction_level(Db& db, const std::string& code) {
  auto row = db.query("SELECT position FROM sanctions WHERE code = ?", code);
  if (!row.step()) return std::nullopt;
  return static_cast<int>(row.integer(0));
}

}  // namespace

std::optional<Json> read_board_members(Input& input) {
  if (!input.present("kurul_uyeleri")) return std::nullopt;
  Json board = Json::array();
  const Json& members = input.body().at("kurul_uyeleri");
  if (!members.is_array() && !members.is_null()) input.refuse("kurul_uyeleri", "Bir liste olmalı.");
  std::set<std::string> names;
  for (const Json& member : members.is_array() ? members : Json::array()) {
    Input one(member.is_object() ? member : Json::object());
    const std::string name = one.text("ad", true);
    const std::string role = one.text("gorev", false, 60);
    if (!one.ok()) {
      input.refuse("kurul_uyeleri", "Her üyenin adı girilmeli (en çok 200 karakter).");
      break;
    }
    if (!known_role(role)) {
      input.refuse("kurul_uyeleri", name + " için görev seçilmeli: başkan, müdür yardımcısı, öğretmen, "
                                           "onur kurulu ikinci başkanı ya da veli.");
      break;
    }
    // Attendance and dissents name members by name; two of one name could
    // not be told apart.
    if (!names.insert(name).second) {
      input.refuse("kurul_uyeleri", name + " listede iki kez var.");
      break;
    }
    board.push_back(Json{{"ad", name}, {"gorev", role}});
  }
  return board;
}

Json read_attendees(Db& db, Input& input) {
  Json attendees = Json::array();
  if (!input.has("katilanlar") || !input.body().at("katilanlar").is_array() ||
      input.body().at("katilanlar").empty()) {
    input.refuse("katilanlar", "Toplantıya katılan üyeler girilmeli.");
    return attendees;
  }
  const Json members = stored_members(db);
  if (members.empty()) {
    input.refuse("katilanlar", "Okul bilgilerinde kurul üyeleri kayıtlı değil; önce üyeler görevleriyle girilmeli.");
    return attendees;
  }
  std::set<std::string> seen;
  bool chair = false;
  for (const Json& entry : input.body().at("katilanlar")) {
    std::string name;
    if (entry.is_string()) {
      name = entry.get<std::string>();
    } else if (entry.is_object() && entry.contains("ad") && entry.at("ad").is_string()) {
      name = entry.at("ad").get<std::string>();
    }
    const auto trimmed_begin = name.find_first_not_of(' '), trimmed_end = name.find_last_not_of(' ');
    name = trimmed_begin == std::string::npos ? "" : name.substr(trimmed_begin, trimmed_end - trimmed_begin + 1);
    const Json* member = nullptr;
    for (const Json& one : members) {
      if (one.value("ad", "") == name) member = &one;
    }
    if (!member) {
      input.refuse("katilanlar", (name.empty() ? std::string("Adı boş bir katılan") : name) +
                                     " kurulun kayıtlı üyesi değil.");
      return Json::array();
    }
    if (!seen.insert(name).second) continue;
    const std::string role = member->value("gorev", "");
    chair = chair || role == "baskan";
    attendees.push_back(Json{{"ad", name}, {"gorev", role}});
  }
  const std::size_t quorum = members.size() / 2 + 1;
  if (attendees.size() < quorum || !chair) {
    input.refuse("katilanlar", "Toplantı yeter sayısı yok: kurulun " + std::to_string(members.size()) +
                                   " üyesinden en az " + std::to_string(quorum) +
                                   "'ü, başkan da aralarında, katılmalı.");
    return Json::array();
  }
  return attendees;
}

Json read_vote(Input& one, Input& input, const std::string& prefix, const Json& attendees) {
  std::string vote = one.text("oy", false, 20);
  if (!vote.empty() && vote != "oy_birligi" && vote != "oy_coklugu") {
    input.refuse(prefix + "oy", "Oy, oy birliği ya da oy çokluğu olmalı.");
  }
  Json dissents = Json::array();
  if (one.has("karsi_oylar")) {
    const Json& list = one.body().at("karsi_oylar");
    if (!list.is_array()) input.refuse(prefix + "karsi_oylar", "Bir liste olmalı.");
    std::set<std::string> names;
    std::size_t index = 0;
    for (const Json& entry : list.is_array() ? list : Json::array()) {
      const std::string at = prefix + "karsi_oylar[" + std::to_string(index++) + "].";
      Input dissent(entry.is_object() ? entry : Json::object());
      const std::string member = dissent.text("uye", true);
      const std::string reason = dissent.long_text("gerekce", true, 5000);
      if (member.empty()) input.refuse(at + "uye", "Karşı oy veren üye seçilmeli.");
      if (reason.empty()) input.refuse(at + "gerekce", "Karşı oyun gerekçesi yazılmalı.");
      if (member.empty() || reason.empty()) continue;
      bool attended = false;
      for (const Json& a : attendees) attended = attended || a.value("ad", "") == member;
      if (!attended && !attendees.empty()) {
        input.refuse(at + "uye", member + " toplantıya katılmadı; karşı oy veremez.");
      } else if (!names.insert(member).second) {
        input.refuse(at + "uye", member + " için iki karşı oy girildi.");
      }
      dissents.push_back(Json{{"uye", member}, {"gerekce", reason}});
    }
  }
  if (vote.empty()) vote = dissents.empty() ? "oy_birligi" : "oy_coklugu";
  if (vote == "oy_birligi" && !dissents.empty()) {
    input.refuse(prefix + "oy", "Karşı oy varken karar oy birliğiyle alınmış olamaz.");
  } else if (vote == "oy_coklugu" && dissents.empty()) {
    input.refuse(prefix + "karsi_oylar", "Oy çokluğuyla alınan kararda karşı oy veren üye ve gerekçesi girilmeli.");
  } else if (!attendees.empty() && dissents.size() * 2 >= attendees.size()) {
    input.refuse(prefix + "karsi_oylar", "Karşı oylar katılanların yarısına ulaşıyor; karar oy çokluğuyla alınmış olamaz.");
  }
  return Json{{"oy", vote}, {"karsi_oylar", dissents}};
}

std::optional<int> behaviour_level(Db& db, std::int64_t case_id) {
  auto row = db.query(
      "SELECT b.level FROM cases c JOIN incidents i ON i.id = c.incident_id "
      "JOIN behaviours b ON b.code = i.behaviour_code WHERE c.id = ?",
      case_id);
  if (!row.step() || row.integer(0) <= 0) return std::nullopt;
  return static_cast<int>(row.integer(0));
}

void check_fits_behaviour(Db& db, Input& input, const std::string& prefix, std::int64_t case_id,
                          const std::optional<std::string>& sanction, const std::string& mitigation) {
  if (!sanction) return;
  const auto level = behaviour_level(db, case_id);
  const auto given = sanction_level(db, *sanction);
  if (!level || !given) return;
  if (*given > *level) {
    auto row = db.query("SELECT b.article, s.name FROM cases c JOIN incidents i ON i.id = c.incident_id "
                        "JOIN behaviours b ON b.code = i.behaviour_code JOIN sanctions s ON s.code = b.sanction_code "
                        "WHERE c.id = ?",
                        case_id);
    const bool found = row.step();
    input.refuse(prefix + "ceza_kodu",
                 found ? row.text(0) + " davranışı için verilebilecek en ağır ceza " + row.text(1) +
                             "; daha ağır bir ceza verilemez."
                       : std::string("Bu davranış için daha ağır bir ceza verilemez."));
  } else if (*given < *level && mitigation.empty()) {
    input.refuse(prefix + "hafifletme_gerekcesi",
                 "Davranışın gerektirdiğinden hafif bir ceza için hafifletme gerekçesi (madde 165) yazılmalı.");
  }
}

}  // namespace records
