/*
 * Keeps students' disciplinary cases in the database and moves them through their stages, from the
 * defence request through the board's decision, approval, notification and appeal to finality. The
 * step functions largely share one shape: check the request through Input, open a
 * WriteTransaction, load the case, compare its surum, test the stage and the order of dates,
 * update, log and commit, then answer with case_json. settle_due_cases makes a case final once its
 * appeal period has run out; list_cases, appeal and mark_eokul call it before they look at stages.
 * A correction or a changed calendar can move a case back to an earlier stage.
 */
#include "backend/records/cases.hpp"

#include <array>
#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

#include "backend/records/board.hpp"
#include "backend/records/holidays.hpp"
#include "backend/records/incidents.hpp"
#include "backend/records/school.hpp"
#include "backend/records/students.hpp"

namespace records {

namespace chr = std::chrono;

namespace {

// Shared by the two stages before a defence is on record, so create_meeting refuses both with the
// same sentence.
constexpr const char* NO_DEFENCE_YET = "Savunması alınmadan karar verilemez.";

// One row of cases in memory, with its sealed columns already opened by load_case. It is a
// snapshot: later UPDATEs do not change it, which is how withdraw can still log the stage the case
// had before its own updates.
struct CaseRow {
  // surum is the row's version. A request carries the version its sender last read, so if two
  // users both read 4 and the first one's step stores 5, the second request still says 4 and is
  // refused as stale instead of overwriting the first.
  std::int64_t id = 0, incident_id = 0, student_id = 0, surum = 0;
  // The usual path is savunma_istenecek, savunma_bekleniyor, karar_bekleniyor, onay_bekleniyor,
  // bildirim_bekleniyor, itiraz_suresi, then kesinlesti directly or by way of itiraz_incelemede. A
  // decision without a sanction ends in kapandi, and a withdrawn student in geri_alindi.
  std::string stage;
  // Dates stay as the text stored in the database, and an empty optional means the step has no
  // date yet. date_of turns them into Date values where they must be compared.
  std::optional<std::string> defence_requested_on, defence_due, defence_on, defence_text;
  bool defence_not_given = false;
  std::optional<std::string> notified_on, notify_method, notify_receiver, appeal_due, appeal_on, appeal_by,
      appeal_result, appeal_result_on, appeal_note, final_on, appeal_decided_by, appeal_decision_no,
      appeal_sanction, forward_due, forwarded_on, forward_opinion;
  // Filled by appeal_result when the appeal body changed the sanction; it belongs to
  // appeal_sanction and is separate from the board's own days, which stay in the decisions row.
  std::optional<std::int64_t> appeal_days;
};

// Reads by column position, so the SELECT list and the indexes below have to change together: a
// column inserted in the middle shifts each index after it. The _enc columns pass through
// unseal_optional, which leaves an absent value absent. Throws not_found when there is no such
// case, so callers can use the result without a test.
CaseRow load_case(Db& db, std::int64_t id) {
  auto row = db.query(
      "SELECT id, incident_id, student_id, surum, stage, defence_requested_on, defence_due, defence_on, "
      "defence_text_enc, defence_not_given, notified_on, notify_method_enc, notify_receiver_enc, appeal_due, appeal_on, "
      "appeal_by, appeal_result, appeal_result_on, appeal_note_enc, final_on, appeal_decided_by, appeal_decision_no, "
      "appeal_sanction_code, appeal_days, forward_due, forwarded_on, forward_opinion_enc FROM cases WHERE id = ?",
      id);
  if (!row.step()) throw not_found("Vaka");
  CaseRow c;
  c.id = row.integer(0);
  c.incident_id = row.integer(1);
  c.student_id = row.integer(2);
  c.surum = row.integer(3);
  c.stage = row.text(4);
  c.defence_requested_on = row.optional_text(5);
  c.defence_due = row.optional_text(6);
  c.defence_on = row.optional_text(7);
  c.defence_text = unseal_optional(row.optional_text(8));
  c.defence_not_given = row.integer(9) != 0;
  c.notified_on = row.optional_text(10);
  c.notify_method = unseal_optional(row.optional_text(11));
  c.notify_receiver = unseal_optional(row.optional_text(12));
  c.appeal_due = row.optional_text(13);
  c.appeal_on = row.optional_text(14);
  c.appeal_by = row.optional_text(15);
  c.appeal_result = row.optional_text(16);
  c.appeal_result_on = row.optional_text(17);
  c.appeal_note = unseal_optional(row.optional_text(18));
  c.final_on = row.optional_text(19);
  c.appeal_decided_by = row.optional_text(20);
  c.appeal_decision_no = row.optional_text(21);
  c.appeal_sanction = row.optional_text(22);
  c.appeal_days = row.optional_integer(23);
  c.forward_due = row.optional_text(24);
  c.forwarded_on = row.optional_text(25);
  c.forward_opinion = unseal_optional(row.optional_text(26));
  return c;
}

// Loads the case inside a write transaction and checks its version.
CaseRow checked_case(Db& db, std::int64_t id, std::int64_t surum) {
  // The row has to be read inside the caller's write transaction. If it were read before, another
  // writer could change the case between this comparison and the caller's UPDATE, and the version
  // check would prove nothing.
  CaseRow c = load_case(db, id);
  if (c.surum != surum) throw stale_version();
  // Tested after the version, so a client holding an old copy of a case withdrawn meanwhile is
  // told first that its copy is stale. Callers of this function need no test of their own for a
  // withdrawn case.
  if (c.stage == "geri_alindi") throw wrong_stage("Bu öğrenci olaydan geri alındı; vakada başka adım atılamaz.");
  return c;
}

// Keeps the key in the answer with a JSON null, so clients see the same members whether or not a
// value has been recorded.
Json or_null(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// {"kod","ad","gun"} of a sanction, or null for none.
Json sanction_json(Db& db, const std::optional<std::string>& code, const std::optional<std::int64_t>& days) {
  // A code that find_sanction no longer knows is still shown, with the code itself standing in for
  // the name, so an old case stays readable after the catalogue changes.
  if (!code) return nullptr;
  const auto sanction = find_sanction(db, *code);
  return Json{{"kod", *code}, {"ad", sanction ? sanction->name : *code}, {"gun", days ? Json(*days) : Json(nullptr)}};
}

// The sanction's position in the catalogue serves as its weight: lighter and appeal_result treat a
// higher number as heavier. A code not found there ranks 0, so it is not heavier than a sanction
// with a positive position.
int sanction_rank(Db& db, const std::string& code) {
  auto row = db.query("SELECT position FROM sanctions WHERE code = ?", code);
  return row.step() ? static_cast<int>(row.integer(0)) : 0;
}

// The one order of a case's dates, kept by every step and every correction:
// incident, defence request, defence, board meeting (the decision's date),
// approval, notification, appeal, the school's forwarding of it, appeal result. A step may share its day
// with the one before it, never come earlier.
enum Step {
  INCIDENT, DEFENCE_REQUEST, DEFENCE, MEETING, APPROVAL, NOTIFICATION, APPEAL, FORWARDING, APPEAL_RESULT, STEP_COUNT
};
// Indexed by Step, so a new step needs its name at the same position in this list. The array is
// sized by STEP_COUNT, which therefore has to stay the last enumerator.
constexpr const char* STEP_NAMES[STEP_COUNT] = {"Olay", "Savunma istemi", "Savunma", "Kurul toplantısı", "Onay",
                                                "Bildirim", "İtiraz", "İtirazın iletilmesi", "İtiraz sonucu"};

// The step's name inside a sentence; only the first letter changes, and
// every name starts with an ASCII or a dotted capital.
std::string lowercase_step(int step) {
  std::string name = STEP_NAMES[step];
  // The dotted capital takes more than one byte in UTF-8, so it is cut off as a string and
  // replaced by a plain i: "İtiraz sonucu" becomes "itiraz sonucu". The arithmetic below works on
  // one byte and would damage such a letter; it suits names like "Olay", which becomes "olay".
  if (name.starts_with("İ")) return "i" + name.substr(std::string("İ").size());
  name[0] = static_cast<char>(name[0] - 'A' + 'a');
  return name;
}

// What date_order_refusal needs to judge a date, gathered apart from the row so that callers can
// adjust it first. record_defence sets defence_not_given before the row says so, and correct
// clears steps that will be taken again.
struct CaseDates {
  // Indexed by Step. An empty entry sets no limit on the other dates.
  std::array<std::optional<Date>, STEP_COUNT> at;
  std::optional<Date> defence_due;
  bool defence_not_given = false;
};

// Text that cannot be parsed gives the same result as no text, so such a date drops out of the
// order check instead of stopping the request.
std::optional<Date> date_of(const std::optional<std::string>& text) {
  return text ? parse_date(*text) : std::nullopt;
}

// Collects the dates from three tables: the incident's day from incidents, the meeting and
// approval from decisions, the rest from the case row already loaded. Before the board has decided
// there is no decisions row, and MEETING and APPROVAL stay empty.
CaseDates case_dates(Db& db, const CaseRow& c) {
  CaseDates d;
  {
    auto row = db.query("SELECT occurred_on FROM incidents WHERE id = ?", c.incident_id);
    if (row.step()) d.at[INCIDENT] = parse_date(row.text(0));
  }
  d.at[DEFENCE_REQUEST] = date_of(c.defence_requested_on);
  d.at[DEFENCE] = date_of(c.defence_on);
  {
    auto row = db.query("SELECT decided_on, approved_on FROM decisions WHERE case_id = ?", c.id);
    if (row.step()) {
      d.at[MEETING] = parse_date(row.text(0));
      d.at[APPROVAL] = date_of(row.optional_text(1));
    }
  }
  d.at[NOTIFICATION] = date_of(c.notified_on);
  d.at[APPEAL] = date_of(c.appeal_on);
  d.at[FORWARDING] = date_of(c.forwarded_on);
  d.at[APPEAL_RESULT] = date_of(c.appeal_result_on);
  d.defence_due = date_of(c.defence_due);
  d.defence_not_given = c.defence_not_given;
  return d;
}

// Why `date` cannot be the date of `step` in this case, or no value. The
// step's own date in `dates` is ignored (it is the one being set).
std::optional<std::string> date_order_refusal(const CaseDates& dates, Step step, const Date& date) {
  if (auto refusal = too_early_refusal(date)) return refusal;
  const chr::sys_days day{date};
  const std::string own = std::string(STEP_NAMES[step]) + " tarihi (" + display_date(date) + "), ";
  // The check walks back through all earlier steps, not just the neighbour, because steps in
  // between may be empty. For an approval it looks at the meeting, the defence, the request and
  // the incident in that order, so the message names the nearest step that conflicts. Equal days
  // pass.
  for (int earlier = step - 1; earlier >= 0; --earlier) {
    const auto& other = dates.at[static_cast<std::size_t>(earlier)];
    if (other && chr::sys_days{*other} > day) {
      return own + lowercase_step(earlier) + " tarihinden (" + display_date(*other) + ") önce olamaz.";
    }
  }
  // The mirror check matters when a step is corrected after later ones were recorded. With a
  // notification on 10 March, a meeting moved to 12 March is refused, while 10 March itself is
  // accepted as far as this pair goes.
  for (int later = step + 1; later < STEP_COUNT; ++later) {
    const auto& other = dates.at[static_cast<std::size_t>(later)];
    if (other && chr::sys_days{*other} < day) {
      return own + lowercase_step(later) + " tarihinden (" + display_date(*other) + ") sonra olamaz.";
    }
  }
  // A student who gave no defence had the whole period for it: neither the
  // "savunma vermedi" record nor the board may fall inside it.
  if (dates.defence_not_given && dates.defence_due && day <= chr::sys_days{*dates.defence_due}) {
    if (step == MEETING) {
      return "Savunma vermeyen öğrencinin kurulu, savunma süresi içinde toplanamaz; süre " +
             display_date(*dates.defence_due) + " tarihinde doluyor.";
    }
    if (step == DEFENCE) {
      return "\"Savunma vermedi\" tarihi, savunma süresinin dolduğu " + display_date(*dates.defence_due) +
             " tarihinden sonra olmalı.";
    }
  }
  return std::nullopt;
}

// Refuses `field` of `input` (and stops) when `date` breaks the case's order.
void keep_date_order(Input& input, const char* field, const CaseDates& dates, Step step, const Date& date) {
  // Callers go on to write the date as soon as this returns, so a refusal has to end the request
  // here: finish is called at once instead of collecting further refusals.
  if (const auto refusal = date_order_refusal(dates, step, date)) {
    input.refuse(field, *refusal);
    input.finish();
  }
}

// The same word is the sanction's code in the catalogue and the member name in requests and
// answers, so both kinds of comparison use this constant.
constexpr const char* COMMUNITY_SERVICE = "toplum_hizmeti";
// The members a converted decision shows as null. community_service_of builds its object with the
// same four names, so a change to one has to be made in the other.
constexpr const char* COMMUNITY_SERVICE_FIELDS[] = {"faaliyet", "yer", "sure", "izleyen_ogretmen"};

// A decision's toplum hizmeti as served: the object, or null when the
// outcome is another. A decision converted from the old flag has no details
// yet; its members are null until the school fills them in.
Json community_service_json(const std::optional<std::string>& code, const std::optional<std::string>& sealed) {
  // Comparing an empty optional with the code gives unequal, so a decision without any sanction
  // also returns null here.
  if (code != COMMUNITY_SERVICE) return nullptr;
  if (sealed) return Json::parse(unseal(sealed));
  Json empty = Json::object();
  for (const char* field : COMMUNITY_SERVICE_FIELDS) empty[field] = nullptr;
  return empty;
}

// The toplum hizmeti object of a request, or no value for null or absent;
// refusals go under "toplum_hizmeti.<member>".
std::optional<Json> community_service_of(Input& input) {
  // Absent and null both mean no details and are not refused at this point; whether details are
  // needed depends on the chosen sanction and is settled in check_decision.
  if (!input.has(COMMUNITY_SERVICE) || input.body().at(COMMUNITY_SERVICE).is_null()) return std::nullopt;
  const Json& value = input.body().at(COMMUNITY_SERVICE);
  if (!value.is_object()) {
    input.refuse(COMMUNITY_SERVICE, "Toplum hizmeti; faaliyet, yer, süre ve izleyen öğretmenle girilir.");
    return std::nullopt;
  }
  // The members are read through an Input of their own so that their refusals can be collected and
  // renamed. A missing "yer" is first refused as "yer", leaves this function as
  // "toplum_hizmeti.yer", and create_meeting then puts "kararlar[0]." in front of it.
  Input one(value);
  Json out = Json::object();
  out["faaliyet"] = one.text("faaliyet", true, 500);
  out["yer"] = one.text("yer", true, 200);
  out["sure"] = one.text("sure", true, 100);
  out["izleyen_ogretmen"] = one.text("izleyen_ogretmen", true, 200);
  // out already holds the four known members, so any key of the request that is not in it is
  // unknown. This loop has to stay after the four assignments, or valid members would be refused
  // too.
  for (const auto& [key, member] : value.items()) {
    if (!out.contains(key)) one.refuse(key, "Toplum hizmetinde böyle bir alan yok.");
  }
  try {
    one.finish();
  } catch (const ApiError& error) {
    // The inner refusals are moved to the caller's Input instead of being thrown, so that one
    // answer can report them together with the refusals of the other fields. The empty result only
    // stands in until the caller's own finish ends the request.
    for (const auto& [field, message] : error.fields.items()) {
      input.refuse(std::string(COMMUNITY_SERVICE) + "." + field, message.get<std::string>());
    }
    return std::nullopt;
  }
  return out;
}

// Builds the board's decision as recorded, whatever an appeal did to it later; case_json works out
// the sanction in force separately. Returns null when the case has no decision yet. The LEFT JOIN
// keeps a decision that has no sanction code, which an inner join would drop.
Json decision_json(Db& db, std::int64_t case_id) {
  auto row = db.query(
      "SELECT d.id, d.meeting_id, d.decided_on, d.sanction_code, s.name, d.days, d.community_service_enc, d.reason_enc, "
      "d.approver, d.approved_on, d.appeal_body, d.mitigation_enc, d.vote, d.dissents_enc, d.eokul_on "
      "FROM decisions d LEFT JOIN sanctions s ON s.code = d.sanction_code "
      "WHERE d.case_id = ?",
      case_id);
  if (!row.step()) return nullptr;
  Json out;
  out["id"] = row.integer(0);
  out["toplanti_id"] = row.integer(1);
  out["tarih"] = row.text(2);
  out["ceza_kodu"] = or_null(row.optional_text(3));
  // A decision without a sanction is a real outcome and gets a name of its own, while ceza_kodu
  // stays null so that programs can tell the two apart.
  out["ceza_adi"] = row.is_null(3) ? Json("Ceza verilmesine yer olmadığı") : Json(row.text(4));
  out["gun"] = row.is_null(5) ? Json(nullptr) : Json(row.integer(5));
  out["toplum_hizmeti"] = community_service_json(row.optional_text(3), row.optional_text(6));
  out["gerekce"] = unseal(row.optional_text(7));
  out["onaylayan"] = or_null(row.optional_text(8));
  out["onay_tarihi"] = or_null(row.optional_text(9));
  out["itiraz_merci"] = or_null(row.optional_text(10));
  out["hafifletme_gerekcesi"] = or_null(unseal_optional(row.optional_text(11)));
  out["oy"] = or_null(row.optional_text(12));
  // The dissents are sealed as JSON text, so they are opened and then parsed. A row without any
  // gives an empty list, not null, and readers can loop over it without a test.
  out["karsi_oylar"] = row.is_null(13) ? Json::array() : Json::parse(unseal(row.optional_text(13)));
  out["eokul_tarihi"] = or_null(row.optional_text(14));
  return out;
}

// {"tarih","neden"} of a withdrawn case, or null.
Json withdrawal_json(Db& db, std::int64_t case_id) {
  // The condition on withdrawn_on makes a case that was not withdrawn look like no row, which
  // becomes null in the answer.
  auto row = db.query("SELECT withdrawn_on, withdrawal_reason_enc FROM cases WHERE id = ? AND withdrawn_on IS NOT NULL",
                      case_id);
  if (!row.step()) return nullptr;
  return Json{{"tarih", row.text(0)}, {"neden", unseal(row.optional_text(1))}};
}

Json corrections_json(Db& db, std::int64_t case_id) {
  Json list = Json::array();
  auto rows = db.query(
      "SELECT field, old_value_enc, new_value_enc, reason_enc, made_at FROM corrections WHERE case_id = ? ORDER BY id",
      case_id);
  while (rows.step()) {
    list.push_back(Json{{"alan", rows.text(0)},
                        {"eski", Json::parse(unseal(rows.optional_text(1)))},
                        {"yeni", Json::parse(unseal(rows.optional_text(2)))},
                        {"neden", unseal(rows.optional_text(3))},
                        {"zaman", rows.text(4)}});
  }
  return list;
}

// Closes a step: sets the stage, raises the version and logs the changed fields. It expects to run
// inside the caller's write transaction, next to the step's own UPDATE, so that data, version and
// log are committed together. Steps that leave the stage alone pass the current one.
void bump(Db& db, std::int64_t id, const std::string& stage, const std::vector<std::string>& fields,
          const std::string& action) {
  db.run("UPDATE cases SET stage = ?, surum = surum + 1 WHERE id = ?", stage, id);
  log_change(db, "vaka", id, action, fields);
}

// The part of a decision that create_meeting, correct and appeal_result all check. An empty
// sanction means the board found no ground for one, and check_decision then refuses days and
// community service as well.
struct DecisionValues {
  std::optional<std::string> sanction;
  std::optional<std::int64_t> days;
  std::optional<Json> community_service;  // its details when the outcome is toplum hizmeti
  std::string reason;
};

std::optional<std::string> sealed_community_service(const std::optional<Json>& details) {
  return details ? std::optional(seal(details->dump())) : std::nullopt;
}

// Checks a decision's values against the catalogue; refusals go to `input`
// under `prefix` + member name.
// `details_required`: a toplum hizmeti needs its details (not so for the
// appeal body's changed sanction, which is recorded by its name).
void check_decision(Db& db, Input& input, const std::string& prefix, const DecisionValues& v,
                    bool details_required = true) {
  // Without a sanction there is nothing to look up in the catalogue, so after refusing leftovers
  // of a sanction the check ends here.
  if (!v.sanction) {
    if (v.days) input.refuse(prefix + "gun", "Cezasız kararda gün olmaz.");
    if (v.community_service) input.refuse(prefix + "toplum_hizmeti", "Cezasız kararda toplum hizmeti olmaz.");
    return;
  }
  // Toplum hizmeti is given in place of kınama, never beside a sanction.
  if (*v.sanction == COMMUNITY_SERVICE) {
    if (!v.community_service && details_required) {
      input.refuse(prefix + "toplum_hizmeti", "Toplum hizmetinin faaliyeti, yeri, süresi ve izleyen öğretmeni girilmeli.");
    }
  } else if (v.community_service) {
    input.refuse(prefix + "toplum_hizmeti",
                 "Toplum hizmeti bir cezanın yanında verilmez, kınamanın yerine verilir: ceza olarak toplum hizmetini "
                 "seçin.");
  }
  const auto sanction = find_sanction(db, *v.sanction);
  if (!sanction) {
    input.refuse(prefix + "ceza_kodu", "Bu ceza katalogda yok.");
    return;
  }
  if (sanction->has_days) {
    // Days are mandatory for such a sanction and both bounds are included: with 1 and 5 in the
    // catalogue, 1 and 5 pass while 0, 6 and a missing value are refused. A bound absent from the
    // catalogue counts as 1, in the test and in the message alike.
    if (!v.days || *v.days < sanction->days_min.value_or(1) || *v.days > sanction->days_max.value_or(1)) {
      input.refuse(prefix + "gun", sanction->name + " için gün sayısı " + std::to_string(sanction->days_min.value_or(1)) +
                                       " ile " + std::to_string(sanction->days_max.value_or(1)) + " arasında olmalı.");
    }
  } else if (v.days) {
    input.refuse(prefix + "gun", sanction->name + " cezasında gün olmaz.");
  }
}

// Recounts every open deadline the program counted, after the calendar
// changed; inside a write transaction. A deadline only ever moves later: the
// student and the parent were told the later day, and a shorter period would
// cut into the time the regulation gives them. A decision that became final
// only because the old deadline passed follows the new one: open again while
// it runs, final the day after it. Each move is logged.
void recount_deadlines(Db& db) {
  const Calendar calendar = load_calendar(db);
  const Date now = today();
  struct Due {
    std::int64_t id;
    std::string stage;
    Date from, due;
  };
  // The rows are gathered completely before the first UPDATE, because changing rows of a table
  // while a query is still stepping through it leaves open which rows SQLite will return.
  std::vector<Due> defences, appeals;
  {
    // defence_due_given = 0 leaves out last days that the school typed in itself: those do not
    // come from the calendar, so a changed holiday must not move them.
    auto rows = db.query(
        "SELECT id, stage, defence_requested_on, defence_due FROM cases WHERE stage = 'savunma_bekleniyor' "
        "AND defence_due_given = 0 AND defence_requested_on IS NOT NULL AND defence_due IS NOT NULL");
    while (rows.step()) {
      const auto from = parse_date(rows.text(2)), due = parse_date(rows.text(3));
      if (from && due) defences.push_back(Due{rows.integer(0), rows.text(1), *from, *due});
    }
  }
  {
    // A recorded appeal takes a case out of this set, since its deadline has then done its work.
    // What remains are running periods and decisions that became final by the deadline alone.
    auto rows = db.query(
        "SELECT id, stage, notified_on, appeal_due FROM cases WHERE notified_on IS NOT NULL AND appeal_due IS NOT NULL "
        "AND appeal_on IS NULL AND stage IN ('itiraz_suresi', 'kesinlesti')");
    while (rows.step()) {
      const auto from = parse_date(rows.text(2)), due = parse_date(rows.text(3));
      if (from && due) appeals.push_back(Due{rows.integer(0), rows.text(1), *from, *due});
    }
  }
  for (const Due& d : defences) {
    // The 3 here and the 5 for appeals have to match the counts in request_defence and notify;
    // otherwise a recount would shift deadlines although no holiday had changed.
    const Date moved = deadline_after(d.from, 3, calendar);
    // Skips unchanged deadlines as well as earlier ones, so a case that is not moved keeps its
    // version and gets no log entry.
    if (chr::sys_days{moved} <= chr::sys_days{d.due}) continue;
    db.run("UPDATE cases SET defence_due = ?, surum = surum + 1 WHERE id = ?", date_text(moved), d.id);
    log_change(db, "vaka", d.id, "sure_degisti", {"savunma_istemi.son_tarih"},
               "Savunma son günü " + display_date(d.due) + " yerine " + display_date(moved) +
                   " oldu; tatil günleri değişti.");
  }
  for (const Due& d : appeals) {
    const Date moved = deadline_after(d.from, 5, calendar);
    if (chr::sys_days{moved} <= chr::sys_days{d.due}) continue;
    std::vector<std::string> fields{"bildirim.itiraz_son_gun"};
    std::string note = "İtiraz son günü " + display_date(d.due) + " yerine " + display_date(moved) +
                       " oldu; tatil günleri değişti.";
    if (d.stage == "kesinlesti") {
      // The last day itself still counts as running. Take a deadline moved from the 10th to the
      // 12th: if today is the 11th, the case reopens and final_on is cleared; if today is the
      // 13th, it stays final and final_on becomes the 13th.
      const bool running = chr::sys_days{moved} >= chr::sys_days{now};
      db.run("UPDATE cases SET stage = ?, final_on = ? WHERE id = ?", running ? "itiraz_suresi" : "kesinlesti",
             running ? std::nullopt : std::optional(date_text(Date{chr::sys_days{moved} + chr::days{1}})), d.id);
      fields.push_back("kesinlesme_tarihi");
      if (running) {
        fields.push_back("asama");
        note += " İtiraz süresi yeniden işliyor; karar henüz kesinleşmedi.";
      }
    }
    // Written separately from the stage because this part applies to both kinds of case. The
    // version rises once per moved case, here and not in the update above.
    db.run("UPDATE cases SET appeal_due = ?, surum = surum + 1 WHERE id = ?", date_text(moved), d.id);
    log_change(db, "vaka", d.id, "sure_degisti", fields, note);
  }
  // Cleared in the same transaction as the moves. If something fails before the commit, the flag
  // is meant to stay set along with the old deadlines, and the next settle_due_cases tries again.
  mark_recount(db, false);
}

// A correction's values are read by their own names; their refusals go back
// under the names the request gave them ("degerler.tarih"), as the
// catalogue's refusals of the same values already do.
void finish_values(const Input& changes) {
  try {
    changes.finish();
  } catch (ApiError& error) {
    // A name that already carries the prefix is kept, otherwise "degerler.gun" from check_decision
    // would become "degerler.degerler.gun". A plain "gun" from Input becomes "degerler.gun".
    Json fields = Json::object();
    for (const auto& [name, message] : error.fields.items()) {
      fields[name.starts_with("degerler.") ? name : "degerler." + name] = message;
    }
    error.fields = std::move(fields);
    // A bare throw passes on the same exception object. It was caught by reference, so the caller
    // receives it with the renamed fields.
    throw;
  }
}

// A corrected date keeps the same order as the step it corrects.
void keep_corrected_date_order(Input& changes, const Json& values, const CaseDates& dates, Step step,
                               const std::string& date) {
  // Without a new date in the request the stored one is left alone, so correcting just a reason
  // cannot fail because of dates recorded earlier.
  if (!values.contains("tarih")) return;
  if (const auto refusal = date_order_refusal(dates, step, *parse_date(date))) {
    // Adds the refusal and lets finish_values throw it, so it reaches the client under the same
    // kind of name as the other refused values.
    changes.refuse("degerler.tarih", *refusal);
    finish_values(changes);
  }
}

// Whether the corrected decision is lighter for the student than the one
// it replaces: a lower sanction, or the same one with fewer days.
bool lighter(Db& db, const Json& was, const DecisionValues& now) {
  // The order of the tests decides the answer. Nothing is lighter than no sanction, and dropping a
  // sanction is lighter than any. Then rank decides, and days count only for the very same code: 5
  // days to 3 is lighter, 5 to 5 is not.
  if (was["ceza_kodu"].is_null()) return false;
  if (!now.sanction) return true;
  const int before = sanction_rank(db, was["ceza_kodu"].get<std::string>()), after = sanction_rank(db, *now.sanction);
  if (after != before) return after < before;
  return *now.sanction == was["ceza_kodu"] && now.days && !was["gun"].is_null() && *now.days < was["gun"].get<std::int64_t>();
}

// A decision corrected in what it decides goes back to approval: the
// approval, notification and any appeal taken on the old decision no longer
// stand. What they were is kept as corrections (old value, no new one), so
// nothing of the file is lost; the new notification starts a new period.
void send_back_to_approval(Db& db, const CaseRow& c, const std::string& approved_on, const std::string& reason) {
  // Stores one cancelled step with the correction's own reason. All calls have to come before the
  // updates below, which erase these values from the decisions and cases rows.
  const auto keep = [&](const char* field, const Json& was) {
    db.run("INSERT INTO corrections (case_id, field, old_value_enc, new_value_enc, reason_enc) VALUES (?, ?, ?, ?, ?)",
           c.id, field, seal(was.dump()), seal(Json(nullptr).dump()), seal(reason));
  };
  keep("onay", Json{{"tarih", approved_on}});
  if (c.notified_on) {
    keep("bildirim", Json{{"tarih", *c.notified_on}, {"yontem", or_null(c.notify_method)},
                          {"teslim_alan", or_null(c.notify_receiver)}, {"itiraz_son_gun", or_null(c.appeal_due)}});
  }
  if (c.appeal_on) {
    keep("itiraz", Json{{"tarih", *c.appeal_on}, {"yapan", or_null(c.appeal_by)}, {"iletim_tarihi", or_null(c.forwarded_on)}});
  }
  db.run("UPDATE decisions SET approved_on = NULL WHERE case_id = ?", c.id);
  // Clears everything taken on the old decision so that the case looks as it did before approval.
  // Left in place, an old appeal_on would keep the case out of the deadline handling, and a set
  // forwarded_on would make forward_appeal refuse the next appeal. The version is not raised here;
  // correct does that once at its end.
  db.run("UPDATE cases SET stage = 'onay_bekleniyor', notified_on = NULL, notify_method_enc = NULL, "
         "notify_receiver_enc = NULL, appeal_due = NULL, appeal_on = NULL, appeal_by = NULL, forward_due = NULL, "
         "forwarded_on = NULL, forward_opinion_enc = NULL, final_on = NULL WHERE id = ?",
         c.id);
  log_change(db, "vaka", c.id, "onaya_dondu", {"asama", "karar.onay_tarihi", "bildirim", "itiraz"},
             "Karar düzeltildi; onay, bildirim ve itiraz süresi yeniden gerekir.");
}

// Why the student may not appeal in their own name on `on`, or no value:
// only a student who is 18 on the appeal's date may, and that needs the
// birth date. A 29 February birthday is reached on 28 February of a common
// year, the earlier reading, which keeps the student's own appeal open.
std::optional<std::string> own_appeal_refusal(const std::optional<std::string>& birth_date, const Date& on) {
  const auto born = birth_date ? parse_date(*birth_date) : std::nullopt;
  if (!born) {
    return "Öğrencinin kendi itirazı için doğum tarihi gerekir; önce öğrencinin kaydına doğum tarihini girin.";
  }
  // Adding years to a calendar date keeps month and day and can produce a day that does not exist.
  // Born on 29 February 2008, the student would reach 18 on 29 February 2026; ok() is false for
  // that, and the 28th is used, so an appeal dated the 27th is refused and one dated the 28th
  // passes.
  Date eighteen{born->year() + chr::years{18}, born->month(), born->day()};
  if (!eighteen.ok()) eighteen = Date{eighteen.year(), chr::February, chr::day{28}};
  if (chr::sys_days{on} >= chr::sys_days{eighteen}) return std::nullopt;
  return "Öğrenci itiraz tarihinde (" + display_date(on) + ") 18 yaşını doldurmamış (" + display_date(eighteen) +
         " tarihinde dolduruyor); itirazı veli ya da okul müdürü yapabilir.";
}

}  // namespace

// Brings stored stages up to date with the calendar and today's date, and returns how many overdue
// cases it found. It opens write transactions of its own, so callers run it before or after
// theirs, not inside. Moved deadlines are recounted first, because a holiday added since may mean
// that a period has not ended after all.
int settle_due_cases(Db& db) {
  if (recount_pending(db)) {
    WriteTransaction transaction(db);
    // Asked again under the write lock, since another connection may have finished the recount
    // between the first question and the start of this transaction. The first question keeps the
    // ordinary call from taking the lock at all.
    if (recount_pending(db)) recount_deadlines(db);
    transaction.commit();
  }
  const std::string today_text = date_text(today());
  {
    // A cheap read that ends the common case without a write lock. The comparison is strict, so a
    // case whose last day is today stays open for appeals. It compares text, which works as long
    // as dates are stored in a form that sorts in date order.
    auto any = db.query("SELECT 1 FROM cases WHERE stage = 'itiraz_suresi' AND appeal_due < ? LIMIT 1", today_text);
    if (!any.step()) return 0;
  }
  WriteTransaction transaction(db);
  std::vector<std::pair<std::int64_t, std::string>> due;
  {
    auto rows = db.query("SELECT id, appeal_due FROM cases WHERE stage = 'itiraz_suresi' AND appeal_due < ?", today_text);
    while (rows.step()) due.emplace_back(rows.integer(0), rows.text(1));
  }
  for (const auto& [id, deadline] : due) {
    const auto date = parse_date(deadline);
    if (!date) continue;
    // Finality is dated from the deadline, not from the day this code happens to run. With a
    // deadline on 10 March, final_on is 11 March even if nobody opens the program until April.
    const std::string final_on = date_text(Date{chr::sys_days{*date} + chr::days{1}});
    db.run("UPDATE cases SET stage = 'kesinlesti', final_on = ?, surum = surum + 1 WHERE id = ?", final_on, id);
    log_change(db, "vaka", id, "kesinlesti", {"asama", "kesinlesme_tarihi"});
  }
  transaction.commit();
  return static_cast<int>(due.size());
}

// Assembles the full answer from the case, its incident, student, decision, corrections and
// withdrawal. It only reads and does not settle overdue cases itself, so callers that need the
// current stage run settle_due_cases first.
Json case_json(Db& db, std::int64_t id) {
  const CaseRow c = load_case(db, id);
  Json out;
  out["id"] = c.id;
  out["surum"] = c.surum;
  out["asama"] = c.stage;
  out["olay"] = incident_json(db, c.incident_id, /*with_cases=*/false);
  const auto student = find_student(db, c.student_id);
  out["ogrenci"] = student ? student_json(*student) : Json(nullptr);
  out["savunma_istemi"] = c.defence_requested_on
                              ? Json{{"tarih", *c.defence_requested_on}, {"son_tarih", or_null(c.defence_due)}}
                              : Json(nullptr);
  // The section appears for a refused defence as well, even without a date, so that "vermedi" can
  // be told apart from a defence still awaited.
  out["savunma"] = (c.defence_on || c.defence_not_given)
                       ? Json{{"tarih", or_null(c.defence_on)},
                              {"metin", or_null(c.defence_text)},
                              {"vermedi", c.defence_not_given}}
                       : Json(nullptr);
  out["karar"] = decision_json(db, id);
  if (c.notified_on) {
    // Stays 0 when the case has no usable deadline. Otherwise the business days left are counted
    // from today on the present calendar, so the number changes from day to day without any write.
    int left = 0;
    if (const auto due = c.appeal_due ? parse_date(*c.appeal_due) : std::nullopt) {
      left = business_days_left(today(), *due, load_calendar(db));
    }
    out["bildirim"] = Json{{"tarih", *c.notified_on},
                           {"yontem", or_null(c.notify_method)},
                           {"teslim_alan", or_null(c.notify_receiver)},
                           {"itiraz_son_gun", or_null(c.appeal_due)},
                           {"kalan_is_gunu", left}};
  } else {
    out["bildirim"] = nullptr;
  }
  out["itiraz"] = c.appeal_on ? Json{{"tarih", *c.appeal_on},
                                     {"yapan", or_null(c.appeal_by)},
                                     {"sonuc", or_null(c.appeal_result)},
                                     {"sonuc_tarihi", or_null(c.appeal_result_on)},
                                     {"aciklama", or_null(c.appeal_note)},
                                     {"merci", or_null(c.appeal_decided_by)},
                                     {"karar_sayisi", or_null(c.appeal_decision_no)},
                                     {"yeni_ceza", sanction_json(db, c.appeal_sanction, c.appeal_days)},
                                     {"iletim", Json{{"son_gun", or_null(c.forward_due)},
                                                     {"tarih", or_null(c.forwarded_on)},
                                                     {"gorus", or_null(c.forward_opinion)}}}}
                              : Json(nullptr);
  // The sanction the record stands at now: the board's, unless the appeal
  // body lifted or changed it. The board's decision stays under "karar".
  if (c.appeal_result == "kaldirildi") {
    out["yururlukteki_ceza"] = nullptr;
  } else if (c.appeal_result == "degistirildi") {
    out["yururlukteki_ceza"] = sanction_json(db, c.appeal_sanction, c.appeal_days);
  } else if (const Json& decision = out["karar"]; decision.is_object() && !decision["ceza_kodu"].is_null()) {
    out["yururlukteki_ceza"] = sanction_json(db, decision["ceza_kodu"].get<std::string>(),
                                             decision["gun"].is_null() ? std::nullopt
                                                                       : std::optional(decision["gun"].get<std::int64_t>()));
  } else {
    out["yururlukteki_ceza"] = nullptr;
  }
  out["kesinlesme_tarihi"] = or_null(c.final_on);
  // The days of a suspension in force: school days from the day after the
  // decision became final, so that no day is served while an appeal could
  // still lift it. Counted on the calendar as it is now.
  if (out["karar"].is_object()) {
    // Both keys are set to null first, so they are present in any decision that is shown, and are
    // filled in only when a suspension with days is final.
    out["karar"]["uzaklastirma_baslangic"] = nullptr;
    out["karar"]["uzaklastirma_bitis"] = nullptr;
    const Json& now_in_force = out["yururlukteki_ceza"];
    // The span starts one day after final_on. With an appeal deadline on 10 March, final_on is 11
    // March and school days are counted from 12 March on. The sanction tested is the one in force,
    // so a suspension shortened on appeal gets the shorter span.
    const auto final_day = c.final_on ? parse_date(*c.final_on) : std::nullopt;
    if (c.stage == "kesinlesti" && final_day && now_in_force.is_object() &&
        now_in_force["kod"] == "kisa_sureli_uzaklastirma" && now_in_force["gun"].is_number_integer()) {
      const SchoolDaySpan span = school_days_from(Date{chr::sys_days{*final_day} + chr::days{1}},
                                                  static_cast<int>(now_in_force["gun"].get<std::int64_t>()),
                                                  load_calendar(db));
      out["karar"]["uzaklastirma_baslangic"] = date_text(span.first);
      out["karar"]["uzaklastirma_bitis"] = date_text(span.last);
    }
  }
  out["duzeltmeler"] = corrections_json(db, id);
  out["geri_alma"] = withdrawal_json(db, id);
  return out;
}

Json list_cases(Db& db, const std::string& stage) {
  // Runs before the query, so that a stage filter sees cases whose appeal period has just ended
  // under their new stage. Listing may therefore write to the database.
  settle_due_cases(db);
  Json list = Json::array();
  std::vector<std::int64_t> ids;
  {
    // An empty stage means no filter. The newest incidents come first, and cases of the same day
    // are ordered by id, which keeps the list stable from call to call.
    auto rows = stage.empty()
                    ? db.query("SELECT c.id FROM cases c JOIN incidents i ON i.id = c.incident_id "
                               "ORDER BY i.occurred_on DESC, c.id DESC")
                    : db.query("SELECT c.id FROM cases c JOIN incidents i ON i.id = c.incident_id WHERE c.stage = ? "
                               "ORDER BY i.occurred_on DESC, c.id DESC",
                               stage);
    while (rows.step()) ids.push_back(rows.integer(0));
  }
  for (const auto id : ids) list.push_back(case_json(db, id));
  return Json{{"vakalar", list}};
}

Json request_defence(Db& db, std::int64_t id, Input& input) {
  const auto date = input.date("tarih", true);
  // The last day lies normally in the future, so the rule that a date may not be after today is
  // switched off for this field alone.
  const auto due = input.date("son_tarih", false, /*not_after_today=*/false);
  const std::int64_t surum = input.surum();
  // Tested only when both dates could be read; an unreadable one already has its own refusal. The
  // same day is refused as well, so the period covers at least the day after the request.
  if (date && due && chr::sys_days{*due} <= chr::sys_days{*date}) {
    input.refuse("son_tarih", "Son tarih, istem tarihinden sonra olmalı.");
  }
  input.finish();
  {
    WriteTransaction transaction(db);
    const CaseRow c = checked_case(db, id, surum);
    if (c.stage != "savunma_istenecek") throw wrong_stage("Bu vaka için savunma zaten istendi.");
    keep_date_order(input, "tarih", case_dates(db, c), DEFENCE_REQUEST, *date);
    // A last day given by the school is taken as it is; otherwise three days are counted on the
    // calendar. defence_due_given, stored below, remembers which of the two it was, and
    // recount_deadlines moves only the counted kind.
    const Date deadline = due ? *due : deadline_after(*date, 3, load_calendar(db));
    db.run("UPDATE cases SET defence_requested_on = ?, defence_due = ?, defence_due_given = ? WHERE id = ?",
           date_text(*date), date_text(deadline), due.has_value(), id);
    bump(db, id, "savunma_bekleniyor", {"savunma_istemi.tarih", "savunma_istemi.son_tarih"}, "savunma_istemi");
    transaction.commit();
  }
  return case_json(db, id);
}

Json record_defence(Db& db, std::int64_t id, Input& input) {
  // This flag decides what else is required: a written defence needs its date and text, while
  // "savunma vermedi" needs neither and its text is not read.
  const bool not_given = input.boolean("vermedi");
  std::optional<Date> date;
  std::string text;
  if (not_given) {
    date = input.date("tarih", false);
  } else {
    date = input.date("tarih", true);
    text = input.long_text("metin", true, 20000);
  }
  const std::int64_t surum = input.surum();
  input.finish();
  {
    WriteTransaction transaction(db);
    const CaseRow c = checked_case(db, id, surum);
    if (c.stage == "savunma_istenecek") throw wrong_stage("Önce öğrenciden yazılı savunma istenmeli.");
    if (c.stage != "savunma_bekleniyor") throw wrong_stage("Bu vakanın savunması zaten kaydedildi.");
    if (not_given) {
      const auto due = parse_date(c.defence_due.value_or(""));
      // Measured against today, not the date in the request, so the record cannot be made early by
      // entering a later date. It is possible from the day after the last day.
      if (!due || chr::sys_days{today()} <= chr::sys_days{*due}) {
        throw wrong_stage("Savunma süresi " + shown_date(c.defence_due.value_or("")) +
                          " tarihinde doluyor; süre geçmeden \"savunma vermedi\" kaydedilemez.");
      }
      if (date) {
        CaseDates dates = case_dates(db, c);
        // The stored row still says that nothing was refused, so the flag is set on the copy by
        // hand. Without it date_order_refusal would skip the rule that this date must come after
        // the defence period.
        dates.defence_not_given = true;
        keep_date_order(input, "tarih", dates, DEFENCE, *date);
      }
      db.run("UPDATE cases SET defence_not_given = 1, defence_on = ? WHERE id = ?",
             date ? std::optional(date_text(*date)) : std::nullopt, id);
    } else {
      keep_date_order(input, "tarih", case_dates(db, c), DEFENCE, *date);
      db.run("UPDATE cases SET defence_on = ?, defence_text_enc = ? WHERE id = ?", date_text(*date), seal(text), id);
    }
    bump(db, id, "karar_bekleniyor", {"savunma.tarih", not_given ? "savunma.vermedi" : "savunma.metin"}, "savunma");
    transaction.commit();
  }
  return case_json(db, id);
}

// Records one board meeting with its decisions. The entries are checked first and their refusals
// gathered, so the client sees the problems of several entries in one answer; then the meeting and
// its decisions are written in a single transaction.
Json create_meeting(Db& db, Input& input) {
  const auto date = input.date("tarih", true);
  const Json attendees = read_attendees(db, input);
  struct Item {
    std::int64_t case_id = 0, surum = 0;
    DecisionValues values;
    std::string mitigation;
    Json vote;
  };
  std::vector<Item> items;
  // The three tests depend on their order: at() needs the member to exist, and the loop below
  // needs an array.
  if (!input.has("kararlar") || !input.body().at("kararlar").is_array() || input.body().at("kararlar").empty()) {
    input.refuse("kararlar", "En az bir karar girilmeli.");
  } else {
    std::size_t index = 0;
    for (const Json& entry : input.body().at("kararlar")) {
      const std::string prefix = "kararlar[" + std::to_string(index++) + "].";
      // An entry that is not an object is read as an empty one, so it fails on its required fields
      // under its own index instead of breaking the loop.
      Input one(entry.is_object() ? entry : Json::object());
      Item item;
      item.case_id = one.integer("vaka_id", true).value_or(0);
      item.surum = one.integer("surum", true).value_or(-1);
      // An entry without this member is a decision that gives no sanction. The case then skips
      // approval and is closed further down.
      if (one.has("ceza_kodu")) item.values.sanction = one.text("ceza_kodu", true, 40);
      item.values.days = one.integer("gun", false);
      item.values.community_service = community_service_of(one);
      item.values.reason = one.long_text("gerekce", true, 10000);
      item.mitigation = one.long_text("hafifletme_gerekcesi", false, 5000);
      // Receives both Inputs, the entry's own and the request's with the prefix, and also the
      // attendees.
      item.vote = read_vote(one, input, prefix, attendees);
      try {
        one.finish();
      } catch (const ApiError& error) {
        // Moves the entry's refusals to the request under its index, for example
        // "kararlar[1].gerekce", and goes on to the next entry. The catalogue checks are skipped
        // for it, since they would judge values that were not read properly.
        for (const auto& [field, message] : error.fields.items()) input.refuse(prefix + field, message);
        continue;
      }
      check_decision(db, input, prefix, item.values);
      check_fits_behaviour(db, input, prefix, item.case_id, item.values.sanction, item.mitigation);
      items.push_back(std::move(item));
    }
  }
  input.finish();

  std::int64_t meeting_id = 0;
  {
    WriteTransaction transaction(db);
    db.run("INSERT INTO board_meetings (held_on, attendees_enc) VALUES (?, ?)", date_text(*date),
           seal(attendees.dump()));
    meeting_id = db.last_id();
    log_change(db, "kurul_toplantisi", meeting_id, "ekle", {"tarih", "katilanlar"});
    for (const Item& item : items) {
      // A case listed twice is stopped at its second entry: the first bump has raised the version,
      // and even with the raised number the stage is no longer karar_bekleniyor. A throw here
      // leaves before the commit, so the meeting and the decisions already inserted are not
      // committed either.
      const CaseRow c = checked_case(db, item.case_id, item.surum);
      if (c.stage == "savunma_istenecek" || c.stage == "savunma_bekleniyor") throw wrong_stage(NO_DEFENCE_YET);
      if (c.stage != "karar_bekleniyor") throw wrong_stage("Vaka " + std::to_string(c.id) + " için karar zaten verilmiş.");
      keep_date_order(input, "tarih", case_dates(db, c), MEETING, *date);
      std::optional<std::string> approver, appeal_body;
      if (item.values.sanction) {
        // Used without a test because check_decision has already refused codes that find_sanction
        // does not know, and input.finish ended such a request. Approver and appeal body are
        // copied into the decision, so later changes to the catalogue leave this record as it was.
        const auto sanction = find_sanction(db, *item.values.sanction);
        approver = sanction->approver;
        appeal_body = sanction->appeal_body;
      }
      db.run(
          "INSERT INTO decisions (case_id, meeting_id, decided_on, sanction_code, days, community_service_enc, reason_enc, "
          "approver, appeal_body, mitigation_enc, vote, dissents_enc) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          c.id, meeting_id, date_text(*date), item.values.sanction, item.values.days,
          sealed_community_service(item.values.community_service), seal(item.values.reason), approver, appeal_body,
          item.mitigation.empty() ? std::nullopt : std::optional(seal(item.mitigation)),
          item.vote["oy"].get<std::string>(), seal(item.vote["karsi_oylar"].dump()));
      // db.last_id() has to be read before any other insert on this connection, since it would
      // then name another row.
      log_change(db, "karar", db.last_id(), "ekle",
                 {"ceza_kodu", "gun", "toplum_hizmeti", "gerekce", "hafifletme_gerekcesi", "oy", "karsi_oylar"});
      // With a sanction the case goes on to approval. Without one there is nothing to approve,
      // notify or appeal, so it is closed at once.
      bump(db, c.id, item.values.sanction ? "onay_bekleniyor" : "kapandi", {"karar"}, "karar");
    }
    transaction.commit();
  }
  return meeting_json(db, meeting_id);
}

// create_meeting uses this for its answer. The decisions are listed in the order they were
// inserted, which is the order of the entries in the request.
Json meeting_json(Db& db, std::int64_t id) {
  auto row = db.query("SELECT id, held_on, attendees_enc FROM board_meetings WHERE id = ?", id);
  if (!row.step()) throw not_found("Kurul toplantısı");
  // Meetings recorded before the roles were kept hold names only.
  Json attendees = Json::array();
  for (const Json& one : Json::parse(unseal(row.optional_text(2)))) {
    // A plain name is wrapped as an object with a null role, so readers get one shape for older
    // and newer meetings.
    attendees.push_back(one.is_string() ? Json{{"ad", one}, {"gorev", nullptr}} : one);
  }
  Json out{{"id", row.integer(0)}, {"tarih", row.text(1)}, {"katilanlar", attendees}};
  Json decisions = Json::array();
  std::vector<std::int64_t> cases;
  {
    auto list = db.query("SELECT case_id FROM decisions WHERE meeting_id = ? ORDER BY id", id);
    while (list.step()) cases.push_back(list.integer(0));
  }
  for (const auto case_id : cases) {
    Json decision = decision_json(db, case_id);
    decision["vaka_id"] = case_id;
    decisions.push_back(decision);
  }
  out["kararlar"] = decisions;
  return out;
}

Json approve(Db& db, std::int64_t id, Input& input) {
  const auto date = input.date("tarih", true);
  const std::int64_t surum = input.surum();
  input.finish();
  {
    WriteTransaction transaction(db);
    const CaseRow c = checked_case(db, id, surum);
    // Only a decision with a sanction reaches this stage, because create_meeting closes the
    // others. A decision sent back by a correction comes through here again in the same way.
    if (c.stage != "onay_bekleniyor") throw wrong_stage("Bu vakada onay bekleyen bir ceza kararı yok.");
    keep_date_order(input, "tarih", case_dates(db, c), APPROVAL, *date);
    db.run("UPDATE decisions SET approved_on = ? WHERE case_id = ?", date_text(*date), id);
    bump(db, id, "bildirim_bekleniyor", {"karar.onay_tarihi"}, "onay");
    transaction.commit();
  }
  return case_json(db, id);
}

namespace {

// Remembers for which database the clear values have been dealt with, so that the check is not
// repeated on each call. The mutex guards the name and is also held during the sealing itself.
struct SealedFile {
  std::mutex mutex;
  std::string file;  // the database whose rows are sealed; "" for none
};

// A local static is created on first use, and C++ guarantees that this happens once even if
// several threads arrive together.
SealedFile& sealed() {
  static SealedFile instance;
  return instance;
}

}  // namespace

// Empties the remembered name, so the next seal_clear_notify_methods looks at the database again.
// This is needed when other contents may lie under the same file name.
void forget_sealed_database() {
  std::lock_guard lock(sealed().mutex);
  sealed().file.clear();
}

// Moves notification methods stored in clear into their sealed column, once per database file. The
// lock is held to the end, so a second thread waits for the work to be finished and then finds the
// name already remembered.
void seal_clear_notify_methods(Db& db) {
  std::lock_guard lock(sealed().mutex);
  std::string& sealed_file = sealed().file;
  const std::string file = db.file_name();
  if (sealed_file == file) return;
  // Most databases have none: a read, and no write lock taken.
  if (!db.query("SELECT 1 FROM cases WHERE notify_method IS NOT NULL LIMIT 1").step()) {
    sealed_file = file;
    return;
  }
  {
    WriteTransaction transaction(db);
    // All rows are read before the first update, because the updates clear the very column that
    // the query filters on.
    std::vector<std::pair<std::int64_t, std::string>> rows;
    auto clear = db.query("SELECT id, notify_method FROM cases WHERE notify_method IS NOT NULL");
    while (clear.step()) rows.emplace_back(clear.integer(0), clear.text(1));
    // The clear bytes are overwritten in the file's pages, not only
    // unlinked from the row.
    db.run("PRAGMA secure_delete = ON");
    for (const auto& [id, method] : rows) {
      db.run("UPDATE cases SET notify_method_enc = ?, notify_method = NULL WHERE id = ?", seal(method), id);
    }
    transaction.commit();
    db.run("PRAGMA secure_delete = OFF");
  }
  // The journal's copies of the old pages go too.
  db.query("PRAGMA wal_checkpoint(TRUNCATE)").run();
  // Set last on purpose: if sealing or the checkpoint throws, the name is not remembered and the
  // next call starts over. Rows already sealed are no longer found by the query, so repeating is
  // harmless.
  sealed_file = file;
}

Json notify(Db& db, std::int64_t id, Input& input) {
  const auto date = input.date("tarih", true);
  const std::string method = input.text("yontem", true, 100);
  const std::string receiver = input.text("teslim_alan", true, 200);
  const std::int64_t surum = input.surum();
  input.finish();
  {
    WriteTransaction transaction(db);
    const CaseRow c = checked_case(db, id, surum);
    if (c.stage != "bildirim_bekleniyor") throw wrong_stage("Bu vakada bildirilecek onaylı bir ceza yok.");
    keep_date_order(input, "tarih", case_dates(db, c), NOTIFICATION, *date);
    // Counted from the notification's own date, not from the day it is entered. recount_deadlines
    // and correct count the same five days, so the three places have to agree.
    const Date deadline = deadline_after(*date, 5, load_calendar(db));
    db.run(
        "UPDATE cases SET notified_on = ?, notify_method_enc = ?, notify_receiver_enc = ?, appeal_due = ? WHERE id = ?",
        date_text(*date), seal(method), seal(receiver), date_text(deadline), id);
    bump(db, id, "itiraz_suresi", {"bildirim.tarih", "bildirim.yontem", "bildirim.teslim_alan"}, "bildirim");
    transaction.commit();
  }
  // A notification may be entered long after it was made, and its appeal period may be over by
  // then. Settling here lets the answer show the case as final at once. It has to follow the
  // closed block above because it opens its own transaction.
  settle_due_cases(db);
  return case_json(db, id);
}

Json appeal(Db& db, std::int64_t id, Input& input) {
  const auto date = input.date("tarih", true);
  const std::string by = input.text("yapan", true, 20);
  if (!by.empty() && by != "veli" && by != "ogrenci" && by != "mudur") {
    input.refuse("yapan", "İtirazı okul müdürü, veli ya da 18 yaşını doldurmuş öğrenci yapabilir.");
  }
  const std::int64_t surum = input.surum();
  input.finish();
  settle_due_cases(db);
  {
    WriteTransaction transaction(db);
    // Loads the case directly instead of through checked_case, so that the stage is judged before
    // the version. A withdrawn case is covered by the stage test below.
    const CaseRow c = load_case(db, id);
    // The appeal's own date decides whether it is on time, not the day it is
    // entered: a decision that became final only because its deadline passed
    // still takes an appeal dated within that deadline.
    const bool final_by_deadline =
        c.stage == "kesinlesti" && c.notified_on && !c.appeal_on && !c.appeal_result;
    if (c.stage != "itiraz_suresi" && !final_by_deadline) {
      throw wrong_stage("Bu vakada itiraz edilebilecek bildirilmiş bir ceza yok.");
    }
    if (c.surum != surum) throw stale_version();
    keep_date_order(input, "tarih", case_dates(db, c), APPEAL, *date);
    if (by == "ogrenci") {
      const auto student = find_student(db, c.student_id);
      // A missing student record is passed on as a missing birth date and refused with the same
      // message. The age is judged on the appeal's date, so a student who has turned 18 since then
      // does not qualify.
      if (const auto refusal = own_appeal_refusal(student ? student->birth_date : std::nullopt, *date)) {
        input.refuse("yapan", *refusal);
        input.finish();
      }
    }
    // The last day is still in time. With a deadline on 10 March, an appeal dated the 10th is
    // accepted even when entered on the 20th, and one dated the 11th is refused.
    if (const auto due = c.appeal_due ? parse_date(*c.appeal_due) : std::nullopt;
        due && chr::sys_days{*date} > chr::sys_days{*due}) {
      input.refuse("tarih", "İtiraz süresi " + display_date(*due) + " tarihinde doldu; " + display_date(*date) +
                                " tarihli itiraz süresinde yapılmamış.");
      input.finish();
    }
    // The school's forwarding runs from the appeal's own date, also for an
    // appeal entered late.
    const Date forward_due = deadline_after(*date, 5, load_calendar(db));
    // Also clears final_on, which is empty during the appeal period but set when the decision had
    // become final by its deadline. The version is raised in this statement because bump is not
    // used here: the log entry needs a note in one of the two cases.
    db.run("UPDATE cases SET appeal_on = ?, appeal_by = ?, final_on = NULL, stage = 'itiraz_incelemede', "
           "forward_due = ?, surum = surum + 1 WHERE id = ?",
           date_text(*date), by, date_text(forward_due), id);
    if (final_by_deadline) {
      log_change(db, "vaka", id, "itiraz", {"itiraz.tarih", "itiraz.yapan", "asama", "kesinlesme_tarihi"},
                 "Süresi içinde, " + display_date(*date) + " tarihinde yapılmış itiraz karar kesinleştikten sonra "
                 "girildi; kesinleşme kaldırıldı, vaka itiraz incelemesine döndü.");
    } else {
      log_change(db, "vaka", id, "itiraz", {"itiraz.tarih", "itiraz.yapan"});
    }
    transaction.commit();
  }
  return case_json(db, id);
}

Json forward_appeal(Db& db, std::int64_t id, Input& input) {
  const auto date = input.date("tarih", true);
  const std::string opinion = input.long_text("gorus", true, 10000);
  const std::int64_t surum = input.surum();
  input.finish();
  {
    WriteTransaction transaction(db);
    const CaseRow c = checked_case(db, id, surum);
    if (c.stage != "itiraz_incelemede") throw wrong_stage("Bu vakada iletilecek bir itiraz yok.");
    // The stage does not change on forwarding, so it cannot show that the step was already taken;
    // the stored date does.
    if (c.forwarded_on) throw wrong_stage("Bu itiraz " + shown_date(*c.forwarded_on) + " tarihinde iletildi.");
    keep_date_order(input, "tarih", case_dates(db, c), FORWARDING, *date);
    db.run("UPDATE cases SET forwarded_on = ?, forward_opinion_enc = ? WHERE id = ?", date_text(*date), seal(opinion), id);
    // Passes the current stage back unchanged: the case still waits for the appeal body, and only
    // the version and the log move on.
    bump(db, id, c.stage, {"itiraz.iletim.tarih", "itiraz.iletim.gorus"}, "itiraz_iletimi");
    transaction.commit();
  }
  return case_json(db, id);
}

Json appeal_result(Db& db, std::int64_t id, Input& input) {
  const auto date = input.date("tarih", true);
  const std::string result = input.text("sonuc", true, 20);
  if (!result.empty() && result != "onaylandi" && result != "kaldirildi" && result != "degistirildi") {
    input.refuse("sonuc", "Sonuç onaylandı, kaldırıldı ya da değiştirildi olmalı.");
  }
  // Only a changed sanction needs a note, a decision number and the new sanction. For the other
  // two results the first two are optional and the last is refused.
  const bool changed = result == "degistirildi";
  const std::string note = input.long_text("aciklama", changed, 5000);
  const std::optional<std::string> body = input.optional_text("merci", 200);
  const std::string number = input.text("karar_sayisi", changed, 100);
  DecisionValues next;
  if (changed) {
    next.sanction = input.text("yeni_ceza_kodu", true, 40);
    next.days = input.integer("yeni_gun", false);
    // An empty code has been refused by text() already, so looking it up would merely add a second
    // complaint about the same field. The details of a community service are not asked for here.
    if (!next.sanction->empty()) check_decision(db, input, "yeni_", next, /*details_required=*/false);
  } else {
    if (input.has("yeni_ceza_kodu")) input.refuse("yeni_ceza_kodu", "Yeni ceza yalnızca \"değiştirildi\" sonucunda girilir.");
    if (input.has("yeni_gun")) input.refuse("yeni_gun", "Yeni ceza yalnızca \"değiştirildi\" sonucunda girilir.");
  }
  const std::int64_t surum = input.surum();
  input.finish();
  {
    WriteTransaction transaction(db);
    const CaseRow c = checked_case(db, id, surum);
    // Forwarding is not a condition for this step. If it was recorded, the date order makes sure
    // that the result does not come before it.
    if (c.stage != "itiraz_incelemede") throw wrong_stage("Bu vakada sonucu beklenen bir itiraz yok.");
    keep_date_order(input, "tarih", case_dates(db, c), APPEAL_RESULT, *date);
    std::optional<std::string> original;
    std::optional<std::int64_t> original_days;
    std::string appeal_body;
    {
      auto row = db.query("SELECT sanction_code, days, appeal_body FROM decisions WHERE case_id = ?", id);
      if (row.step()) {
        original = row.optional_text(0);
        original_days = row.optional_integer(1);
        appeal_body = row.text(2);
      }
    }
    // Runs inside the transaction because it compares with the stored decision. If the decision
    // had no sanction there is nothing to compare with, and the test is skipped.
    if (changed && original) {
      // The appeal is the student's remedy: the body that hears it may lift
      // or lessen the sanction, never make it heavier.
      const int was = sanction_rank(db, *original), now = sanction_rank(db, *next.sanction);
      // Missing days count as 0 in this comparison. From a board's 5 days, 7 days of the same
      // sanction is refused as heavier, 5 as unchanged by the next branch, and 3 is accepted.
      if (now > was || (now == was && next.days.value_or(0) > original_days.value_or(0))) {
        input.refuse("yeni_ceza_kodu", "İtiraz üzerine ceza ağırlaştırılamaz; kurulun cezasından hafif olmalı.");
      } else if (*next.sanction == *original && next.days == original_days) {
        input.refuse("yeni_ceza_kodu", "Değiştirilen ceza, kurulun cezasından farklı olmalı.");
      }
      input.finish();
    }
    // An omitted or empty name falls back to the appeal body stored with the decision when the
    // board made it.
    const std::string decided_by = body && !body->empty() ? *body : appeal_body;
    // The decisions row stays untouched, so the board's sanction remains visible beside the new
    // one. final_on is the day of the result itself, unlike finality by deadline, which begins the
    // day after.
    db.run(
        "UPDATE cases SET appeal_result = ?, appeal_result_on = ?, appeal_note_enc = ?, final_on = ?, "
        "appeal_decided_by = ?, appeal_decision_no = ?, appeal_sanction_code = ?, appeal_days = ? WHERE id = ?",
        result, date_text(*date), seal(note), date_text(*date),
        decided_by.empty() ? std::nullopt : std::optional(decided_by),
        number.empty() ? std::nullopt : std::optional(number), changed ? next.sanction : std::nullopt,
        changed ? next.days : std::nullopt, id);
    std::vector<std::string> fields{"itiraz.sonuc", "itiraz.sonuc_tarihi", "itiraz.aciklama", "itiraz.merci",
                                    "itiraz.karar_sayisi"};
    if (changed) fields.insert(fields.end(), {"itiraz.yeni_ceza", "yururlukteki_ceza"});
    if (result == "kaldirildi") fields.push_back("yururlukteki_ceza");
    bump(db, id, "kesinlesti", fields, "itiraz_sonucu");
    transaction.commit();
  }
  return case_json(db, id);
}

// Corrects a recorded decision or notification and keeps old and new values with the reason. A dry
// run passes through the same checks and statements and then leaves before the commit, so what it
// announces comes from the same path as the real correction.
Json correct(Db& db, std::int64_t id, Input& input, bool dry_run) {
  const std::string field = input.text("alan", true, 20);
  if (!field.empty() && field != "karar" && field != "bildirim") {
    input.refuse("alan", "Yalnızca karar ya da bildirim düzeltilebilir.");
  }
  const std::string reason = input.long_text("neden", true, 2000);
  const std::int64_t surum = input.surum();
  if (!input.has("degerler") || !input.body().at("degerler").is_object() || input.body().at("degerler").empty()) {
    input.refuse("degerler", "Düzeltilecek en az bir değer girilmeli.");
  }
  input.finish();
  const Json& values = input.body().at("degerler");
  // The new values get an Input of their own, since they are read by their plain names.
  // finish_values puts the "degerler." prefix on their refusals.
  Input changes(values);

  WriteTransaction transaction(db);
  const CaseRow c = checked_case(db, id, surum);
  Json old_value, new_value;
  std::vector<std::string> changed;
  // What the correction does to the process, answered by a dry run too.
  std::string effect = "kayit";
  std::string effect_text = "Yalnızca kayıt düzeltilir; sürecin adımları değişmez.";
  if (field == "karar") {
    auto row = db.query(
        "SELECT decided_on, sanction_code, days, community_service_enc, reason_enc, mitigation_enc FROM decisions "
        "WHERE case_id = ?",
        id);
    if (!row.step()) throw wrong_stage("Bu vakada düzeltilecek bir karar yok.");
    // Serves three purposes: its keys are the fields that may be corrected, its values are the
    // starting point for the new decision, and the whole is stored as the old value.
    old_value = Json{{"tarih", row.text(0)}, {"ceza_kodu", or_null(row.optional_text(1))},
                     {"gun", row.is_null(2) ? Json(nullptr) : Json(row.integer(2))},
                     {"toplum_hizmeti", community_service_json(row.optional_text(1), row.optional_text(3))},
                     {"gerekce", unseal(row.optional_text(4))},
                     {"hafifletme_gerekcesi", or_null(unseal_optional(row.optional_text(5)))}};
    for (const auto& [key, value] : values.items()) {
      if (!old_value.contains(key)) changes.refuse("degerler." + key, "Kararda böyle bir alan yok.");
    }
    // Starts from the stored decision and replaces only what the request names, so the checks see
    // the decision as it would stand afterwards. Changing just the code from a sanction with days
    // to one without leaves the old days in place, and check_decision refuses them.
    DecisionValues v;
    v.sanction = old_value["ceza_kodu"].is_null() ? std::nullopt : std::optional(old_value["ceza_kodu"].get<std::string>());
    v.days = old_value["gun"].is_null() ? std::nullopt : std::optional(old_value["gun"].get<std::int64_t>());
    // A converted decision shows its details as nulls. They are not taken over as real details, or
    // check_decision would accept them as filled in and they would be sealed into the row.
    if (!old_value["toplum_hizmeti"].is_null() && !old_value["toplum_hizmeti"]["faaliyet"].is_null()) {
      v.community_service = old_value["toplum_hizmeti"];
    }
    v.reason = old_value["gerekce"].get<std::string>();
    std::string date = old_value["tarih"].get<std::string>();
    if (changes.has("tarih")) {
      if (const auto d = changes.date("tarih", true)) date = date_text(*d);
    }
    if (values.contains("ceza_kodu")) {
      const bool was_sanction = v.sanction.has_value();
      v.sanction = changes.optional_text("ceza_kodu", 40);
      if (v.sanction && v.sanction->empty()) v.sanction.reset();
      // The two outcomes follow different paths, one through approval and one straight to kapandi,
      // so a correction may change the sanction but not whether there is one.
      if (was_sanction != v.sanction.has_value()) {
        changes.refuse("degerler.ceza_kodu", "Cezasız bir karar cezalıya (ya da tersi) düzeltilemez; yeni karar gerekir.");
      }
    }
    if (values.contains("gun")) v.days = changes.integer("gun", false);
    if (values.contains("toplum_hizmeti")) v.community_service = community_service_of(changes);
    if (values.contains("gerekce")) v.reason = changes.long_text("gerekce", true, 10000);
    std::string mitigation = old_value["hafifletme_gerekcesi"].is_null()
                                 ? std::string()
                                 : old_value["hafifletme_gerekcesi"].get<std::string>();
    if (values.contains("hafifletme_gerekcesi")) mitigation = changes.long_text("hafifletme_gerekcesi", false, 5000);
    // A decision converted from the old flag may be corrected elsewhere
    // before its toplum hizmeti details are filled in.
    const bool details_required = values.contains("toplum_hizmeti") || old_value["ceza_kodu"] != COMMUNITY_SERVICE;
    check_decision(db, changes, "degerler.", v, details_required);
    // A correction is held to the behaviour's level as the board was.
    check_fits_behaviour(db, changes, "degerler.", id, v.sanction, mitigation);
    finish_values(changes);
    // The details as they would be shown after the correction, including the nulls of a converted
    // decision. This makes them comparable with old_value: when just the reason of such a decision
    // is corrected, both sides are the same and the decision is not treated as changed.
    const Json service_now = v.sanction != COMMUNITY_SERVICE ? Json(nullptr)
                             : v.community_service    ? *v.community_service
                                                      : community_service_json(v.sanction, std::nullopt);
    // Date, sanction, days and community service are what the board decided; a change in any of
    // them counts. The reason and the mitigation text can be corrected without touching the
    // process.
    const bool substantive = date != old_value["tarih"] || or_null(v.sanction) != old_value["ceza_kodu"] ||
                             (v.days ? Json(*v.days) : Json(nullptr)) != old_value["gun"] ||
                             service_now != old_value["toplum_hizmeti"];
    std::optional<std::string> approved_on;
    {
      auto approved = db.query("SELECT approved_on FROM decisions WHERE case_id = ?", id);
      if (approved.step()) approved_on = approved.optional_text(0);
    }
    CaseDates dates = case_dates(db, c);
    // Before approval there is nothing to undo, so even a substantive correction stays a plain
    // change of the record and the stage is kept.
    const bool back_to_approval = substantive && approved_on.has_value();
    if (back_to_approval) {
      if (c.appeal_result) {
        throw wrong_stage("İtiraz merciinin karar verdiği bir vakada kurulun kararı düzeltilemez; ceza ancak itiraz "
                          "merciinin kararıyla değişir.");
      }
      // Moving just the meeting's date of a final decision is refused here as well: sanction and
      // days are equal, so the result is not lighter.
      if (c.stage == "kesinlesti" && !lighter(db, old_value, v)) {
        throw wrong_stage("Kesinleşmiş karar öğrencinin aleyhine ya da aynı ağırlıkta değiştirilemez; yönetmelik buna "
                          "bir yol tanımıyor. Yalnızca daha hafif bir cezaya düzeltilebilir; o zaman karar yeniden "
                          "onaya gider, yeni bildirim ve itiraz süresi başlar.");
      }
      // The steps after the decision are taken again: their dates no
      // longer bind the corrected one.
      for (const Step later : {APPROVAL, NOTIFICATION, APPEAL, FORWARDING, APPEAL_RESULT}) dates.at[later].reset();
      effect = "onay_yeniden";
      effect_text = "Onay yeniden gerekecek; ardından yeni bildirim yapılır ve yeni itiraz süresi başlar.";
    }
    // Comes after the later steps have been cleared from dates. In a correction that keeps the
    // approval they are still there, and the new date has to fit before them.
    keep_corrected_date_order(changes, values, dates, MEETING, date);
    std::optional<std::string> approver, appeal_body;
    if (v.sanction) {
      const auto sanction = find_sanction(db, *v.sanction);
      approver = sanction->approver;
      appeal_body = sanction->appeal_body;
    }
    new_value = Json{{"tarih", date}, {"ceza_kodu", or_null(v.sanction)},
                     {"gun", v.days ? Json(*v.days) : Json(nullptr)},
                     {"toplum_hizmeti", v.sanction != COMMUNITY_SERVICE ? Json(nullptr)
                                        : v.community_service ? *v.community_service
                                                              : community_service_json(v.sanction, std::nullopt)},
                     {"gerekce", v.reason}, {"hafifletme_gerekcesi", mitigation.empty() ? Json(nullptr) : Json(mitigation)}};
    // COALESCE keeps the stored approver and appeal body when the new values are null, as they are
    // for a decision without a sanction. The details are written only for a community service, so
    // changing to another sanction also removes the old ones.
    db.run(
        "UPDATE decisions SET decided_on = ?, sanction_code = ?, days = ?, community_service_enc = ?, reason_enc = ?, "
        "approver = COALESCE(?, approver), appeal_body = COALESCE(?, appeal_body), mitigation_enc = ? WHERE case_id = ?",
        date, v.sanction, v.days,
        v.sanction == COMMUNITY_SERVICE ? sealed_community_service(v.community_service) : std::nullopt,
        seal(v.reason), approver, appeal_body, mitigation.empty() ? std::nullopt : std::optional(seal(mitigation)), id);
    // Receives the approval date read earlier and the case as loaded, since it has to record the
    // old values before it clears them.
    if (back_to_approval) send_back_to_approval(db, c, *approved_on, reason);
  } else {
    if (!c.notified_on) throw wrong_stage("Bu vakada düzeltilecek bir bildirim yok.");
    old_value = Json{{"tarih", *c.notified_on}, {"yontem", or_null(c.notify_method)},
                     {"teslim_alan", or_null(c.notify_receiver)}};
    for (const auto& [key, value] : values.items()) {
      if (!old_value.contains(key)) changes.refuse("degerler." + key, "Bildirimde böyle bir alan yok.");
    }
    // As with a decision, the stored values are the starting point, and fields missing from the
    // request are written back unchanged.
    std::string date = *c.notified_on;
    std::string method = c.notify_method.value_or("");
    std::string receiver = c.notify_receiver.value_or("");
    if (values.contains("tarih")) {
      if (const auto d = changes.date("tarih", true)) date = date_text(*d);
    }
    if (values.contains("yontem")) method = changes.text("yontem", true, 100);
    if (values.contains("teslim_alan")) receiver = changes.text("teslim_alan", true, 200);
    finish_values(changes);
    keep_corrected_date_order(changes, values, case_dates(db, c), NOTIFICATION, date);
    // Once an appeal has been recorded the period no longer decides anything, so the message about
    // a new count is left out.
    if (date != *c.notified_on && !c.appeal_on) {
      effect = "itiraz_suresi_yeniden";
      effect_text = "İtiraz süresi düzeltilen bildirim tarihinden yeniden sayılır; son gün " +
                    display_date(deadline_after(*parse_date(date), 5, load_calendar(db))) + " olur.";
    }
    new_value = Json{{"tarih", date}, {"yontem", method}, {"teslim_alan", receiver}};
    const Date deadline = deadline_after(*parse_date(date), 5, load_calendar(db));
    db.run(
        "UPDATE cases SET notified_on = ?, notify_method_enc = ?, notify_receiver_enc = ?, appeal_due = ? WHERE id = ?",
        date, seal(method), seal(receiver), date_text(deadline), id);
    // A decision that became final only because the deadline passed follows
    // the corrected deadline: open again while it runs, final the day after.
    if (!c.appeal_on && (c.stage == "kesinlesti" || c.stage == "itiraz_suresi")) {
      // Works in both directions. With a corrected deadline on the 10th, the case is open if today
      // is the 10th and final from the 11th if today is later, whichever of the two stages it had
      // before.
      const bool running = chr::sys_days{deadline} >= chr::sys_days{today()};
      db.run("UPDATE cases SET stage = ?, final_on = ? WHERE id = ?", running ? "itiraz_suresi" : "kesinlesti",
             running ? std::nullopt : std::optional(date_text(Date{chr::sys_days{deadline} + chr::days{1}})), id);
    }
  }
  // The statements above have run, which also proves that they would succeed, but
  // transaction.commit() is not reached and no correction is recorded.
  if (dry_run) return Json{{"deneme", true}, {"etki", effect}, {"aciklama", effect_text}};
  // Lists the fields the request named, for example "karar.gun", including those whose new value
  // equals the old one.
  for (const auto& [key, value] : values.items()) changed.push_back(field + "." + key);
  db.run("INSERT INTO corrections (case_id, field, old_value_enc, new_value_enc, reason_enc) VALUES (?, ?, ?, ?, ?)", id,
         field, seal(old_value.dump()), seal(new_value.dump()), seal(reason));
  // The one place where a correction raises the version; neither branch above nor
  // send_back_to_approval does so, and the version therefore rises by one per correction.
  db.run("UPDATE cases SET surum = surum + 1 WHERE id = ?", id);
  log_change(db, "vaka", id, "duzeltme", changed, reason);
  transaction.commit();
  return case_json(db, id);
}

// Takes a student out of the incident as long as the board has not decided. The case is kept with
// its date and reason, and from then on checked_case refuses further steps for it.
Json withdraw(Db& db, std::int64_t id, Input& input) {
  const std::string reason = input.long_text("neden", true, 2000);
  const std::int64_t surum = input.surum();
  input.finish();
  {
    WriteTransaction transaction(db);
    const CaseRow c = load_case(db, id);
    if (c.surum != surum) throw stale_version();
    // load_case is used instead of checked_case so that a second withdrawal gets this message of
    // its own and not the general one about withdrawn cases.
    if (c.stage == "geri_alindi") throw wrong_stage("Bu öğrenci olaydan zaten geri alındı.");
    if (c.stage != "savunma_istenecek" && c.stage != "savunma_bekleniyor" && c.stage != "karar_bekleniyor") {
      throw wrong_stage(
          "Kurul karar verdiği için öğrenci artık geri alınamaz. Karardaki bir yanlışı vakadaki \"Düzelt\" ile "
          "düzeltin.");
    }
    db.run("UPDATE cases SET withdrawn_on = ?, withdrawal_reason_enc = ? WHERE id = ?", date_text(today()),
           seal(reason), id);
    db.run("UPDATE cases SET stage = 'geri_alindi', surum = surum + 1 WHERE id = ?", id);
    // The old values come from the snapshot read before the two updates; a fresh read at this
    // point would log geri_alindi as the previous stage.
    log_edit(db, "vaka", id, "geri_al", Json{{"asama", c.stage}, {"geri_alma", nullptr}}, reason);
    transaction.commit();
  }
  return case_json(db, id);
}

Json mark_eokul(Db& db, std::int64_t id, Input& input) {
  const auto date = input.date("tarih", true);
  const std::int64_t surum = input.surum();
  input.finish();
  // Makes a decision final whose appeal period has ended but which has not been settled yet;
  // otherwise the stage test below would refuse it. It runs before the block because it opens its
  // own transaction.
  settle_due_cases(db);
  {
    WriteTransaction transaction(db);
    const CaseRow c = checked_case(db, id, surum);
    auto row = db.query("SELECT sanction_code, community_service, eokul_on FROM decisions WHERE case_id = ?", id);
    const bool decided = row.step();
    // decided is part of this test because the columns of row are read just below and hold nothing
    // when there is no decision.
    if (c.stage != "kesinlesti" || !decided) {
      throw wrong_stage("e-Okul'a yalnızca kesinleşmiş bir karar işlenir.");
    }
    // An empty code is the board's decision without a sanction, and "kaldirildi" is a sanction
    // lifted on appeal. In both cases there is none in force to enter.
    if (row.is_null(0) || c.appeal_result == "kaldirildi") {
      throw wrong_stage("Bu vakada yürürlükte bir ceza yok; e-Okul'a işlenecek bir şey yok.");
    }
    // Checks the flag column as well as the code, so a decision marked in either way is recognised
    // as community service.
    if (row.integer(1) != 0 || row.text(0) == "toplum_hizmeti") {
      throw wrong_stage("Toplum hizmeti e-Okul'a işlenmez.");
    }
    if (!row.is_null(2)) {
      throw wrong_stage("Bu karar " + shown_date(row.text(2)) + " tarihinde e-Okul'a işlendi olarak kayıtlı.");
    }
    // The day of finality itself is accepted: with final_on 11 March, the 11th passes and the 10th
    // is refused. Without a readable final day the comparison is skipped.
    if (const auto final_day = date_of(c.final_on); final_day && chr::sys_days{*date} < chr::sys_days{*final_day}) {
      input.refuse("tarih", "e-Okul kaydı, kararın kesinleştiği " + shown_date(c.final_on.value_or("")) +
                                " tarihinden önce olamaz.");
      input.finish();
    }
    db.run("UPDATE decisions SET eokul_on = ? WHERE case_id = ?", date_text(*date), id);
    // The case is already at its last stage, so the current one is passed on, and just the version
    // and the log change.
    bump(db, id, c.stage, {"karar.eokul_tarihi"}, "eokul");
    transaction.commit();
  }
  return case_json(db, id);
}

}  // namespace records
