// The records API through the real backend: settings, migrations, the
// session guard and a real SQLite file in a temporary data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <sstream>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "backend/framework/app.hpp"
#include "backend/framework/db.hpp"
#include "backend/framework/testing.hpp"
#include "backend/records/calendar.hpp"
#include "backend/records/records_api.hpp"
#include "backend/records/sample_school.hpp"
#include "backend/records/cases.hpp"
#include "backend/records/store.hpp"
#include "backend/records/students.hpp"
#include "backend/shared/crypto/crypto.hpp"
#include "data/schema.hpp"
#include "desktop/backend_bootstrap.hpp"
#include "desktop/logging_setup.hpp"
#include "desktop/session_guard.hpp"
#include "tests/support/counted_by_hand.hpp"
#include "tests/support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace crypto = backend::shared::crypto;
using Json = nlohmann::json;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// The fixture puts this value into the environment under ENV_TOKEN and sends the same value as the
// ox_oturum cookie with each request. The two must stay equal, or the requests would not belong to
// the session that the application was built for.
constexpr const char* TOKEN = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde";

// Percent-encodes every byte but the unreserved ones, as a browser's
// URLSearchParams would for a query value.
std::string encoded(const std::string& text) {
  // The loop variable is an unsigned char for two reasons: isalnum is undefined for negative
  // values, and c >> 4 must give an index from 0 to 15. The dotless ı, for example, is the two
  // bytes C4 B1 and becomes %C4%B1, so one letter outside ASCII turns into six characters or more.
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += {'%', hex[c >> 4], hex[c & 15]};
    }
  }
  return out;
}

// body holds the parsed answer. Parsing is done with exceptions off, so an answer that is not JSON
// arrives as a discarded value and shows up in the comparison of the test instead of as a parse
// error from the helper.
struct Reply {
  int status = 0;
  Json body;
};

// Runs each test against the whole application: a copied backend, a migrated database file in a
// temporary folder, a loaded data key and a fixed today. The helpers are layered. call sends one
// request; add_student, add_incident, seat_board and step each take one action over it;
// decided_case, notified_case and appealed_case chain those actions to bring a case to a known
// stage. A test picks the deepest helper that still stops before the step it examines. The
// expectations inside the helpers do not stop a test, so the first failure reported is the one to
// read.
class RecordsApi : public ::testing::Test {
 protected:
  // The order matters. State that lives in the process, namely the framework's, the student index
  // and the mark of a sealed database, is cleared first, since an earlier test may have filled it.
  // The backend is copied before the hook runs, so the hook can take migrations out of the copy,
  // and the migrations run before the application is built. The data key comes last and is new for
  // each test, so nothing sealed in one test could be opened in another.
  void SetUp() override {
    framework::testing::reset();
    records::forget_student_index();
    records::forget_sealed_database();
    fs::create_directories(data);
    testsupport::copy_shipped_backend(backend);
    before_migrations();
    desktop::configure_logging(dir / "logs");
    desktop::prepare_backend(backend, data);
    desktop::run_migrations();
    app = desktop::build_web_application();
    set_today("2026-11-20");  // a Friday
    crypto::load_key(crypto::new_data_key());
  }
  // Undoes what outlives the fixture object: the key, the replaced clock, the index and the open
  // connections. The connections have to be closed here because the temporary folder with the
  // database file is a member and goes only after this method has returned. Passing nullptr to
  // set_today takes the test's own clock away again.
  void TearDown() override {
    crypto::unload_key();
    records::set_today(nullptr);
    records::forget_student_index();
    framework::close_all_connections();
    framework::testing::reset();
    desktop::configure_logging(dir / "logs");
  }

  // An upgrade test holds back the migrations it upgrades through.
  virtual void before_migrations() {}

  // The result of parse_date is dereferenced unchecked, so text must be a valid day in the form
  // 2026-11-20. The lambda copies the date, because the backend calls it long after this function
  // has returned. The new day holds for everything in the process until the next call or TearDown.
  static void set_today(const char* text) {
    const records::Date date = *records::parse_date(text);
    records::set_today([date] { return date; });
  }

  // A null body is sent as an empty payload, while Json::object() is sent as {}. The difference
  // counts for routes that read a body: the empty payload is no JSON at all, and {} is a readable
  // body in which each field is missing. The session cookie goes along on each request, so a
  // refusal seen here comes from the route's own rules and not from a missing session.
  Reply call(const std::string& method, const std::string& path, const Json& body = nullptr) {
    const framework::Response response =
        app(framework::Request(method, path, {{"Cookie", std::string("ox_oturum=") + TOKEN}},
                               body.is_null() ? std::string() : body.dump()));
    Reply reply{response.status, Json::parse(response.body, nullptr, false)};
    return reply;
  }

  // A body as the client wrote it, byte for byte.
  Reply call_raw(const std::string& method, const std::string& path, const std::string& body) {
    // The text goes out untouched. A test can therefore send a body that would be impractical to
    // build as a Json value, such as one nested 150,000 levels deep, and the first code to parse
    // it is the application's.
    const framework::Response response =
        app(framework::Request(method, path, {{"Cookie", std::string("ox_oturum=") + TOKEN}}, body));
    return Reply{response.status, Json::parse(response.body, nullptr, false)};
  }

  // Answers with the stored student, including the id and surum that later requests need. number
  // has to be new within the test, since a second student with the same one is refused and the
  // expectation here fails. The guardian's name and telephone are filled in as well; the test for
  // clear text in the database file looks for them.
  Json add_student(const std::string& number, const std::string& first, const std::string& last,
                   const std::string& class_name = "10-B") {
    const Reply reply = call("POST", "/api/v1/ogrenciler/",
                             {{"ogrenci_no", number}, {"ad", first}, {"soyad", last}, {"sinif", class_name},
                              {"veli_adi", "Fatma " + last}, {"veli_telefonu", "0532 111 22 33"}});
    EXPECT_EQ(reply.status, 201) << reply.body;
    return reply.body;
  }

  // An incident on `date` with one case per student; returns the case ids.
  std::vector<std::int64_t> add_incident(const std::vector<std::int64_t>& students, const char* date = "2026-11-16",
                                         const char* behaviour = "164-1-ğ") {
    // The returned ids follow the order of the students passed in, and callers rely on that: in a
    // test with two students, ids[0] is the case of the first. The incident's date must not be
    // after today, so a test that moves the clock back has to choose the date to suit. The default
    // behaviour, 164-1-ğ, is of the lowest level, for which kınama is the heaviest sanction.
    const Reply reply = call("POST", "/api/v1/olaylar/",
                             {{"tarih", date}, {"yer", "Kantin"}, {"aciklama", "Teneffüste arkadaşını itti."},
                              {"bildiren", "Nöbetçi öğretmen Ayşe Kaya"}, {"tanikler", {"Mehmet Demir"}},
                              {"davranis_kodu", behaviour}, {"ogrenci_idleri", students}});
    EXPECT_EQ(reply.status, 201) << reply.body;
    std::vector<std::int64_t> cases;
    for (const auto& c : reply.body["vakalar"]) cases.push_back(c["id"].get<std::int64_t>());
    return cases;
  }

  // The school's board of three (quorum two, the chair among them), saved
  // once before the first meeting.
  void seat_board() {
    // Does nothing when a board is already stored, so a test that saved its own members keeps
    // them. Otherwise it sends the school's current surum, which makes it work after other saves
    // of the school too. An empty school name would be refused, so one is filled in only when none
    // is stored. Members of the school that are not sent here, such as the institution code, keep
    // their stored values.
    const Json school = call("GET", "/api/v1/okul/").body;
    if (!school["kurul_uyeleri"].empty()) return;
    const Reply saved = call("PUT", "/api/v1/okul/",
                             {{"ad", school["ad"].get<std::string>().empty() ? "Atatürk Anadolu Lisesi" : school["ad"]},
                              {"egitim_yili", "2026-2027"},
                              {"kurul_uyeleri", {{{"ad", "Hasan Çelik"}, {"gorev", "baskan"}},
                                                 {{"ad", "Zeynep Arslan"}, {"gorev", "ogretmen"}},
                                                 {{"ad", "Murat Er"}, {"gorev", "veli"}}}},
                              {"surum", school["surum"]}});
    EXPECT_EQ(saved.status, 200) << saved.body;
  }

  // The caller builds the body, with the case's surum in it, before the board is seated. That is
  // in order because seating the board changes the school's record and its version, and leaves the
  // cases and theirs alone. A test about the board itself posts to the route directly, since this
  // helper would seat one behind its back.
  Reply hold_meeting(const Json& body) {
    seat_board();
    return call("POST", "/api/v1/kurul-toplantilari/", body);
  }

  Json get_case(std::int64_t id) { return call("GET", "/api/v1/vakalar/" + std::to_string(id) + "/").body; }

  // Reads the case first and puts its current surum into the body, replacing one that the caller
  // may have set. A refusal from this helper is therefore about the step and never about a stale
  // version; a test of the version check has to use call. body is taken by value because it is
  // changed here. Each step costs one extra GET, and that read may itself settle a deadline that
  // has passed.
  Reply step(std::int64_t id, const std::string& name, Json body) {
    body["surum"] = get_case(id)["surum"];
    return call("POST", "/api/v1/vakalar/" + std::to_string(id) + "/" + name + "/", body);
  }

  // A case of fighting (164/2-ı) carried to the given point with a short
  // suspension of 3 days.
  std::int64_t decided_case(const std::string& number) {
    // The dates run 16.11 for the incident and the request, 17.11 for the defence and 18.11 for
    // the meeting, so today has to be 18.11.2026 or later. The chair and one teacher attend, two
    // of the three members, which is just the quorum. The behaviour is of the second level, so a
    // short suspension is neither harsher nor lighter than its level and needs no further ground.
    // The case is left waiting for approval.
    const auto student = add_student(number, "Emre", "Aydın");
    const auto id = add_incident({student["id"].get<std::int64_t>()}, "2026-11-16", "164-2-ı")[0];
    EXPECT_EQ(step(id, "savunma-istemi", {{"tarih", "2026-11-16"}}).status, 200);
    EXPECT_EQ(step(id, "savunma", {{"tarih", "2026-11-17"}, {"metin", "Şaka yapıyordum."}}).status, 200);
    const Reply meeting = hold_meeting(
                               {{"tarih", "2026-11-18"},
                                {"katilanlar", {"Hasan Çelik", "Zeynep Arslan"}},
                                {"kararlar", {{{"vaka_id", id}, {"ceza_kodu", "kisa_sureli_uzaklastirma"}, {"gun", 3},
                                               {"gerekce", "Arkadaşına kaba davrandı."}, {"surum", get_case(id)["surum"]}}}}});
    EXPECT_EQ(meeting.status, 201) << meeting.body;
    return id;
  }

  // A case carried through every step on `date` (today is set to it) and
  // notified that day.
  std::int64_t notified_case(const std::string& number, const char* date) {
    // All steps may carry the same date, because the order of a case forbids only a date earlier
    // than the step before. The clock stays on that date when the function returns, so a test that
    // needs another day sets it afterwards, and one that needs several such cases may create them
    // in any order of dates. The sanction is kınama, the mildest, which keeps the level check out
    // of the way.
    set_today(date);
    const auto student = add_student(number, "Derya", "Koç");
    const auto id = add_incident({student["id"].get<std::int64_t>()}, date)[0];
    EXPECT_EQ(step(id, "savunma-istemi", {{"tarih", date}}).status, 200);
    EXPECT_EQ(step(id, "savunma", {{"tarih", date}, {"metin", "Olayı kabul ediyorum."}}).status, 200);
    const Reply meeting = hold_meeting(
                               {{"tarih", date},
                                {"katilanlar", {"Hasan Çelik", "Zeynep Arslan"}},
                                {"kararlar", {{{"vaka_id", id}, {"ceza_kodu", "kinama"},
                                               {"gerekce", "Kaba davrandı."}, {"surum", get_case(id)["surum"]}}}}});
    EXPECT_EQ(meeting.status, 201) << meeting.body;
    EXPECT_EQ(step(id, "onay", {{"tarih", date}}).status, 200);
    const Reply notified = step(id, "bildirim", {{"tarih", date}, {"yontem", "Elden"}, {"teslim_alan", "Veli"}});
    EXPECT_EQ(notified.status, 200) << notified.body;
    return id;
  }

  // A case with a 3-day suspension, notified on 20.11.2026 and appealed on
  // 24.11.2026; today is 25.11.2026.
  std::int64_t appealed_case(const std::string& number) {
    // Notified on Friday the 20th, the appeal period ends on the 27th, so an appeal dated the 24th
    // is in time. The clock is left on the 25th, one day after the appeal, which is why callers
    // date the appeal's result 2026-11-25: an earlier date would break the order or a later one
    // would lie in the future.
    const auto id = decided_case(number);
    EXPECT_EQ(step(id, "onay", {{"tarih", "2026-11-19"}}).status, 200);
    EXPECT_EQ(step(id, "bildirim", {{"tarih", "2026-11-20"}, {"yontem", "Elden"}, {"teslim_alan", "Veli"}}).status, 200);
    set_today("2026-11-25");
    EXPECT_EQ(step(id, "itiraz", {{"tarih", "2026-11-24"}, {"yapan", "veli"}}).status, 200);
    return id;
  }

  // The list sent replaces the stored one as a whole; an empty array takes all of the school's
  // days away. The current surum is read just before, so consecutive calls do not refuse each
  // other. Because saving the days also recounts open deadlines, a call can change cases that the
  // test made earlier.
  Reply save_school_days(const Json& days) {
    return call("PUT", "/api/v1/okul/",
                {{"ad", "Atatürk Anadolu Lisesi"}, {"egitim_yili", "2026-2027"}, {"tatiller", days},
                 {"surum", call("GET", "/api/v1/okul/").body["surum"]}});
  }

  // The entries come newest first, so index 0 is the last change made to the case. Tests use that
  // to show both that a change was logged and, after a refusal or a dry run, that nothing was
  // added on top.
  Json case_log(std::int64_t id) {
    return call("GET", "/api/v1/degisiklikler/?tablo=vaka&kayit_id=" + std::to_string(id)).body["degisiklikler"];
  }

  // The order of the members matters: dir comes first because backend and data are built from it,
  // and as members are destroyed in reverse it goes last. The environment variables are in place
  // before SetUp starts, since they are set while the object is being built. The data folder and
  // the settings selector are unset on purpose, so values in the environment of whoever runs the
  // tests cannot steer the application elsewhere.
  TempDir dir;
  fs::path backend = dir / "backend";
  fs::path data = dir / "data";
  ScopedEnv token{desktop::ENV_TOKEN, TOKEN};
  ScopedEnv data_env{::data::ENV_DATA_DIR, std::nullopt};
  ScopedEnv selector{framework::SETTINGS_ENV_VAR, std::nullopt};
  framework::Handler app;
};

// The lock is checked before anything else. Case 7 and student 1 do not exist and the posted
// bodies are empty, yet the answer is 423 each time and not 404 or 400. A locked application thus
// does not tell which records exist. The description and the set-up status hold no records and
// stay open.
TEST_F(RecordsApi, EveryRecordsEndpointIsLockedUntilTheDataKeyOpens) {
  crypto::unload_key();
  const std::pair<const char*, const char*> requests[] = {
      {"GET", "/api/v1/okul/"},        {"GET", "/api/v1/katalog/"},        {"GET", "/api/v1/ogrenciler/?ara=ali"},
      {"POST", "/api/v1/ogrenciler/"}, {"GET", "/api/v1/ogrenciler/1/dosya/"}, {"POST", "/api/v1/olaylar/"},
      {"GET", "/api/v1/vakalar/7/"},   {"POST", "/api/v1/vakalar/7/savunma/"}, {"GET", "/api/v1/ozet/"},
      {"GET", "/api/v1/degisiklikler/"},
  };
  for (const auto& [method, path] : requests) {
    const Reply reply = call(method, path, Json::object());
    EXPECT_EQ(reply.status, 423) << path;
    EXPECT_EQ(reply.body["code"], "kilitli") << path;
    EXPECT_EQ(reply.body["message"], "Veriler kilitli. Devam etmek için uygulama parolasını girin.") << path;
  }
  EXPECT_EQ(call("GET", "/api/v1/openapi.json").status, 200);
  EXPECT_EQ(call("GET", "/api/v1/setup/status/").status, 200);
}

// The school's record starts at surum 0 without having been saved. A refused save names each bad
// field at once and leaves the version at 0; an accepted one raises it to 1 and answers with the
// same body that a later GET gives.
TEST_F(RecordsApi, SchoolSettingsStartEmptyAndSaveWithTheirVersion) {
  const Reply empty = call("GET", "/api/v1/okul/");
  ASSERT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body["ad"], "");
  EXPECT_EQ(empty.body["kurul_uyeleri"], Json::array());
  EXPECT_EQ(empty.body["surum"], 0);

  const Reply bad = call("PUT", "/api/v1/okul/", {{"ad", ""}, {"egitim_yili", "2026/27"}, {"surum", 0}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body["code"], "gecersiz");
  EXPECT_EQ(bad.body["fields"]["ad"], "Bu alan boş bırakılamaz.");
  EXPECT_EQ(bad.body["fields"]["egitim_yili"], "Eğitim yılı 2026-2027 biçiminde olmalı.");
  EXPECT_EQ(call("GET", "/api/v1/okul/").body["surum"], 0);

  const Json school = {{"ad", "Atatürk Anadolu Lisesi"}, {"egitim_yili", "2026-2027"}, {"mudur", "Kemal Öztürk"},
                       {"mudur_yardimcisi", "Selin Yıldız"}, {"il", "Ankara"}, {"ilce", "Çankaya"},
                       {"kurul_uyeleri", {{{"ad", "Hasan Çelik"}, {"gorev", "baskan"}}}},
                       {"tatiller", {{{"tarih", "2026-11-13"}, {"aciklama", "Valilik kararı"}, {"tur", "tatil"}}}},
                       {"surum", 0}};
  const Reply saved = call("PUT", "/api/v1/okul/", school);
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.body["surum"], 1);
  EXPECT_EQ(saved.body["mudur"], "Kemal Öztürk");
  EXPECT_EQ(saved.body["tatiller"][0]["tarih"], "2026-11-13");
  EXPECT_EQ(call("GET", "/api/v1/okul/").body, saved.body);

  // The same body a second time still says surum 0 while the record is at 1, so it is refused as a
  // conflict, although its content equals what is stored.
  const Reply stale = call("PUT", "/api/v1/okul/", school);  // still surum 0
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.body["code"], "surum_catismasi");
  EXPECT_EQ(stale.body["message"],
            "Bu kayıt siz düzenlerken başka bir yerde değiştirildi. Sayfayı yenileyip yeniden deneyin.");
}

// The Nth working day after `from` by a count written out here, with the
// days off and half days listed by hand (not the product's calendar); a
// deadline on a half day moves to the next full working day.
std::string counted_by_hand(const std::string& from, int n) {
  // The two sets are treated differently. A day in off is skipped; a day in half is counted, but a
  // period may not end on it. A table entry that needs a holiday missing here would fail on this
  // count first, before the application is asked, so the lists have to grow along with the cases.
  static const std::set<std::string> off{
      "2026-01-01", "2026-03-20", "2026-04-23", "2026-05-01", "2026-05-19", "2026-05-27", "2026-05-28",
      "2026-05-29", "2026-10-29", "2027-03-09", "2027-03-10", "2027-03-11"};
  static const std::set<std::string> half{"2026-03-19", "2026-05-26", "2026-10-28", "2027-03-08"};
  return testsupport::counted_by_hand(from, n, off, half);
}

TEST_F(RecordsApi, AppealDeadlinesFollowTheNationalHolidaysOfANewInstallation) {
  // Each pair is traced by counting five working days after the notification. From Friday
  // 23.10.2026 they are 26, 27 and 28 October, then 30 October and 2 November, with the 29th
  // skipped. From Thursday 12.03.2026 the fifth is 19 March, a half day; the 20th is a holiday and
  // a weekend follows, so the period ends on the 23rd. From Friday 05.03.2027 the half day on the
  // 8th counts, three holidays fall out, and the 12th, 15th, 16th and 17th complete it.
  struct Case {
    const char* notified;
    const char* deadline;
  } cases[] = {
      {"2026-10-23", "2026-11-02"},  // 28 Ekim counted as a business day, 29 Ekim skipped
      {"2025-12-29", "2026-01-06"},  // 1 Ocak
      {"2026-04-20", "2026-04-28"},  // 23 Nisan
      {"2026-05-22", "2026-06-03"},  // Kurban Bayramı: the arife counted, the bayram skipped
      {"2026-03-12", "2026-03-23"},  // the fifth day is the Ramazan arife: on to the next full day
      {"2027-03-05", "2027-03-17"},  // Ramazan Bayramı of 2027 from the table
  };
  // Raised before each use, so the students are numbered 701 to 706 and no two share a number.
  int number = 700;
  for (const auto& c : cases) {
    // The table is checked against the hand count before the application is. If the two disagree
    // the test stops here, so a wrong expectation is not mistaken for a wrong calendar.
    ASSERT_EQ(counted_by_hand(c.notified, 5), c.deadline) << "the table itself, from " << c.notified;
    const auto id = notified_case(std::to_string(++number), c.notified);
    EXPECT_EQ(get_case(id)["bildirim"]["itiraz_son_gun"], c.deadline) << c.notified;
  }
  // The clock has moved through the dates of the table, back and forth, and has to be put on the
  // incident's day again; otherwise the dates below would be judged against the spring of 2027.
  set_today("2026-10-23");
  const auto defence = add_incident({add_student("799", "Can", "Er")["id"].get<std::int64_t>()}, "2026-10-23")[0];
  ASSERT_EQ(step(defence, "savunma-istemi", {{"tarih", "2026-10-23"}}).status, 200);
  // Three business days: 26 and 27 Ekim, then 28 Ekim, a half day; 29 Ekim is off.
  EXPECT_EQ(get_case(defence)["savunma_istemi"]["son_tarih"], "2026-10-30");
}

TEST_F(RecordsApi, TheSchoolKeepsOnlyItsOwnDaysAndTheNationalOnesAreServedBeside) {
  const Json school = call("GET", "/api/v1/okul/").body;
  EXPECT_EQ(school["tatiller"], Json::array());
  std::map<std::string, bool> national;
  // Maps each national day to whether it is only a half day. The list covers more than one year,
  // since days of both 2026 and 2027 are looked up in it below.
  for (const auto& day : school["ulusal_tatiller"]) national[day["tarih"]] = day["yarim_gun"];
  struct Expected {
    const char* day;
    bool half;
  } expected[] = {{"2026-01-01", false}, {"2026-04-23", false}, {"2026-05-01", false}, {"2026-05-19", false},
                  {"2026-07-15", false}, {"2026-08-30", false}, {"2026-10-28", true},  {"2026-10-29", false},
                  {"2026-03-19", true},  {"2026-03-20", false}, {"2026-05-26", true},  {"2026-05-30", false},
                  {"2027-03-08", true},  {"2027-03-09", false}};
  for (const auto& e : expected) {
    ASSERT_TRUE(national.contains(e.day)) << e.day;
    EXPECT_EQ(national[e.day], e.half) << e.day;
  }
  EXPECT_FALSE(national.contains("2026-12-31"));

  // A national day is refused as one of the school's own, because it is skipped already and
  // storing it twice would leave two sources for one fact. The refusal is for the whole save, and
  // the read further down shows that the list is still empty.
  const Reply national_day = save_school_days({{{"tarih", "2026-10-29"}, {"aciklama", "Bayram"}}});
  EXPECT_EQ(national_day.status, 400);
  EXPECT_EQ(national_day.body["fields"]["tatiller"],
            "29.10.2026 zaten ulusal tatil; okulun kendi günlerine eklenmez, iş günü sayılmaz.");
  const Reply bad_kind = save_school_days({{{"tarih", "2026-11-13"}, {"tur", "bayram"}}});
  EXPECT_EQ(bad_kind.status, 400);
  EXPECT_TRUE(bad_kind.body["fields"].contains("tatiller"));
  EXPECT_EQ(call("GET", "/api/v1/okul/").body["tatiller"], Json::array());

  // The kind is checked a second time by the database itself. A write that goes past the API, as
  // this connection does, cannot store a kind other than the allowed ones either.
  framework::Connection raw(data / "db.sqlite3");
  EXPECT_THROW(raw.execute("INSERT INTO holidays (day, description, kind) VALUES ('2026-11-13', '', 'bayram')"),
               framework::DatabaseError);
}

TEST_F(RecordsApi, SchoolDaysOfTwoKindsAndEveryMovedDeadlineIsLogged) {
  // The two cases differ in where their period stands on Monday 23.11. The first was notified on
  // Friday the 20th, so the 23rd to the 27th are its five days and it is still running. The second
  // was notified on the 13th and ran out on the 20th, which has made its decision final.
  const auto open = notified_case("710", "2026-11-20");    // a Friday: deadline 27.11.2026
  const auto closed = notified_case("711", "2026-11-13");  // deadline 20.11.2026
  set_today("2026-11-23");
  ASSERT_EQ(get_case(closed)["asama"], "kesinlesti");
  ASSERT_EQ(get_case(open)["bildirim"]["itiraz_son_gun"], "2026-11-27");

  // A term break is a business day for the deadlines: nothing moves.
  ASSERT_EQ(save_school_days({{{"tarih", "2026-11-24"}, {"aciklama", "Ara tatil"}, {"tur", "ders_yok"}}}).status, 200);
  EXPECT_EQ(get_case(open)["bildirim"]["itiraz_son_gun"], "2026-11-27");
  EXPECT_EQ(case_log(open)[0]["islem"], "bildirim");

  // A day off by the governor's decision moves the open deadline and reopens
  // the decision that became final only because the old one passed.
  const Reply saved = save_school_days({{{"tarih", "2026-11-18"}, {"aciklama", "Valilik kararı"}, {"tur", "tatil"}},
                                        {{"tarih", "2026-11-24"}, {"aciklama", "Valilik kararı"}, {"tur", "tatil"}}});
  // With the 18th and the 24th off, the first case counts 23, 25, 26, 27 and 30 November, so its
  // end moves from the 27th to the 30th. The second counts 16, 17, 19, 20 and 23 November. Its new
  // last day is today, and a last day still belongs to the period, so the case is open again and
  // loses its date of finality. This save also replaces the term break stored on the 24th before.
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.body["tatiller"][1]["tur"], "tatil");
  EXPECT_EQ(get_case(open)["bildirim"]["itiraz_son_gun"], "2026-11-30");
  EXPECT_EQ(case_log(open)[0]["islem"], "sure_degisti");
  EXPECT_EQ(case_log(open)[0]["neden"], "İtiraz son günü 27.11.2026 yerine 30.11.2026 oldu; tatil günleri değişti.");
  const Json reopened = get_case(closed);
  EXPECT_EQ(reopened["asama"], "itiraz_suresi");
  EXPECT_EQ(reopened["bildirim"]["itiraz_son_gun"], "2026-11-23");
  EXPECT_EQ(reopened["kesinlesme_tarihi"], nullptr);
  // The log names the fields that the recount changed: the new last day, the finality date that
  // was removed and the stage that follows from both.
  EXPECT_EQ(case_log(closed)[0]["alanlar"], Json({"bildirim.itiraz_son_gun", "kesinlesme_tarihi", "asama"}));

  // Taking the day off back never shortens a period the parent was told.
  ASSERT_EQ(save_school_days(Json::array()).status, 200);
  // A recount may lengthen a running period but not shorten it. Without the two days off the count
  // would give the 27th again, yet the stored 30th stays.
  EXPECT_EQ(get_case(open)["bildirim"]["itiraz_son_gun"], "2026-11-30");
}

TEST_F(RecordsApi, AnUpgradeRecountsTheDeadlinesCountedWithoutTheNationalDays) {
  // Two deadlines of different origin. The first is computed: five business days after Friday
  // 23.10.2026, which is 2 November. The second is the end of a defence period that the request
  // itself named, 27 October, where the default of three business days would have given the 30th.
  const auto counted = notified_case("716", "2026-10-23");
  const auto student = add_student("717", "Nil", "Ak")["id"].get<std::int64_t>();
  const auto given = add_incident({student}, "2026-10-23")[0];
  ASSERT_EQ(step(given, "savunma-istemi", {{"tarih", "2026-10-23"}, {"son_tarih", "2026-10-27"}}).status, 200);
  // As an installation before the national days had them: 29 Ekim counted
  // as a business day. The migration marks the deadlines for a recount.
  framework::Connection raw(data / "db.sqlite3");
  // Puts back the end that a count with 29 October as a business day gives: 26, 27, 28, 29 and 30
  // October. The flag set next is what asks for the recount, and the first read of the case
  // afterwards already shows the corrected day, with the change written to the case's log.
  raw.execute("UPDATE cases SET appeal_due = '2026-10-30' WHERE id = " + std::to_string(counted));
  raw.execute("UPDATE calendar_state SET recount_pending = 1");

  EXPECT_EQ(get_case(counted)["bildirim"]["itiraz_son_gun"], "2026-11-02");
  EXPECT_EQ(case_log(counted)[0]["neden"], "İtiraz son günü 30.10.2026 yerine 02.11.2026 oldu; tatil günleri değişti.");
  // A deadline the user typed in stays as typed.
  EXPECT_EQ(get_case(given)["savunma_istemi"]["son_tarih"], "2026-10-27");
  EXPECT_EQ(case_log(given)[0]["islem"], "savunma_istemi");
}

// The map is keyed by the sanction's code, and its size of five would catch an added, missing or
// doubled one. The authorities go up a step with the sanction: a transfer is approved by the
// district board and appealed to the province, and exclusion from formal education is approved by
// the province and appealed to the highest board. The limits of one and five days are the ones
// that decisions on a suspension are later held to.
TEST_F(RecordsApi, CatalogueHoldsTheSanctionsWithTheirAuthoritiesAndArticles) {
  const Json catalogue = call("GET", "/api/v1/katalog/").body;
  std::map<std::string, Json> by_code;
  for (const Json& sanction : catalogue["cezalar"]) by_code[sanction["kod"].get<std::string>()] = sanction;
  ASSERT_EQ(by_code.size(), 5u);
  const Json& suspension = by_code["kisa_sureli_uzaklastirma"];
  EXPECT_EQ(suspension["madde"], "163/1-b");
  EXPECT_EQ(suspension["gun_en_az"], 1);
  EXPECT_EQ(suspension["gun_en_cok"], 5);
  EXPECT_EQ(by_code["okul_degistirme"]["onaylayan"], "İlçe öğrenci disiplin kurulu");
  EXPECT_EQ(by_code["okul_degistirme"]["itiraz_merci"], "İl öğrenci disiplin kurulu");
  EXPECT_EQ(by_code["orgun_egitim_disi"]["onaylayan"], "İl öğrenci disiplin kurulu");
  EXPECT_EQ(by_code["orgun_egitim_disi"]["itiraz_merci"], "Öğrenci üst disiplin kurulu");
  // Toplum hizmeti stands in kınama's place: the principal approves it and
  // the district board hears its appeal.
  EXPECT_EQ(by_code["toplum_hizmeti"]["ad"], "Toplum hizmeti");
  EXPECT_EQ(by_code["toplum_hizmeti"]["onaylayan"], "Okul müdürü");
  EXPECT_EQ(by_code["toplum_hizmeti"]["itiraz_merci"], "İlçe öğrenci disiplin kurulu");
  EXPECT_EQ(catalogue["davranislar"][0]["madde"], "164/1-a");
  EXPECT_EQ(catalogue["davranislar"][0]["ceza_kodu"], "kinama");
}

TEST_F(RecordsApi, TheCatalogueFollowsTheAmendedRegulationAndOldIncidentsKeepTheirText) {
  const auto student = add_student("940", "Efe", "Tan")["id"].get<std::int64_t>();
  // An incident recorded under the old wording of 164/1-ç, before the
  // correction reached this installation.
  framework::Connection raw(data / "db.sqlite3");
  // The code is out of force in the shipped catalogue and a new incident under it would be
  // refused, so it is switched on just long enough to record one and then switched off again. That
  // gives an incident whose behaviour was valid when recorded and is not any more.
  raw.execute("UPDATE behaviours SET in_force = 1 WHERE code = '164-1-ç'");
  const Reply old = call("POST", "/api/v1/olaylar/",
                         {{"tarih", "2026-11-16"}, {"yer", "Bahçe"}, {"aciklama", "Sigara içerken görüldü."},
                          {"davranis_kodu", "164-1-ç"}, {"ogrenci_idleri", {student}}});
  ASSERT_EQ(old.status, 201) << old.body;
  raw.execute("UPDATE behaviours SET in_force = 0 WHERE code = '164-1-ç'");

  std::map<std::string, Json> entries;
  const Json catalogue = call("GET", "/api/v1/katalog/").body;
  for (const auto& entry : catalogue["davranislar"]) entries[entry["kod"]] = entry;
  // The code identifies an entry, not the article: 164-1-ç and 164-1-ç-2022 both stand for article
  // 164/1-ç, one with the old wording and one with the new. An entry that is out of force stays in
  // the catalogue, marked as such, because older incidents still refer to it. Only a new incident
  // under it is refused.
  struct Entry {
    const char* code;
    const char* article;
    const char* sanction;
    bool in_force;
    int status;  // for a new incident under it
  } table[] = {
      {"164-2-ç", "164/2-ç", "kisa_sureli_uzaklastirma", false, 400},  // annulled by the Danıştay
      {"164-1-ç", "164/1-ç", "kinama", false, 400},                    // wording widened in 2022
      {"164-1-ç-2022", "164/1-ç", "kinama", true, 201},
      {"164-2-n", "164/2-n", "kisa_sureli_uzaklastirma", true, 201},   // filming, added in 2022
      {"164-2-ö", "164/2-ö", "kisa_sureli_uzaklastirma", true, 201},   // peer bullying, added in 2022
      {"164-1-g", "164/1-g", "kinama", true, 201},
  };
  for (const auto& e : table) {
    ASSERT_TRUE(entries.contains(e.code)) << e.code;
    EXPECT_EQ(entries[e.code]["madde"], e.article) << e.code;
    EXPECT_EQ(entries[e.code]["ceza_kodu"], e.sanction) << e.code;
    EXPECT_EQ(entries[e.code]["yururlukte"], e.in_force) << e.code;
    // Each row is also tried as a new incident, so the mark in the catalogue and the behaviour of
    // the route are checked against each other. The same student can be in several incidents,
    // which is why one is enough for the whole table.
    const Reply reply = call("POST", "/api/v1/olaylar/",
                             {{"tarih", "2026-11-17"}, {"yer", "Sınıf"}, {"aciklama", "Tutanak."},
                              {"davranis_kodu", e.code}, {"ogrenci_idleri", {student}}});
    EXPECT_EQ(reply.status, e.status) << e.code << reply.body;
    if (e.status == 400) {
      EXPECT_EQ(reply.body["fields"]["davranis_kodu"],
                "Bu madde yönetmelikte artık bu metinle yer almıyor; katalogdaki güncel maddeyi seçin.");
    }
  }
  // The word looked for occurs in the widened text, which tells the two entries of the same
  // article apart by more than their codes.
  EXPECT_NE(entries["164-1-ç-2022"]["metin"].get<std::string>().find("taklit"), std::string::npos);
  // The incident recorded earlier reads the text it was recorded under.
  const Json incident = call("GET", "/api/v1/olaylar/" + std::to_string(old.body["id"].get<std::int64_t>()) + "/").body;
  EXPECT_EQ(incident["davranis_metni"], "164/1-ç Tütün ya da tütün ürünü bulundurma veya kullanma");
}

// The search treats dotted and dotless i, and letters with and without their marks, as the same:
// ISIK finds both Işık as a first name and Işıkçı as a surname, and yilmaz finds Yılmaz. Several
// words must all match, possibly in different names, so \"ısık yıl\" finds only the student who
// has both. Digits are looked up in the student number, where 21 finds 215. An empty search lists
// everyone.
TEST_F(RecordsApi, StudentsAreSearchedByTurkishCaseRules) {
  add_student("101", "Işık", "Yılmaz", "9-A");
  add_student("102", "İsmail", "İstanbullu", "9-A");
  add_student("215", "Ayşe", "Işıkçı", "11-C");
  struct Case {
    const char* search;
    std::vector<std::string> numbers;
  } cases[] = {
      {"ISIK", {"101", "215"}}, {"ışık", {"101", "215"}}, {"istanbul", {"102"}}, {"İSMAİL", {"102"}},
      {"ısık yıl", {"101"}},    {"21", {"215"}},          {"yilmaz", {"101"}},        {"", {"101", "102", "215"}},
  };
  for (const auto& c : cases) {
    // The search text has to be percent-encoded because it holds letters outside ASCII and, in one
    // case, a space, which may not stand in a request target as it is.
    const Reply reply = call("GET", "/api/v1/ogrenciler/?ara=" + encoded(c.search));
    ASSERT_EQ(reply.status, 200);
    std::vector<std::string> numbers;
    for (const auto& s : reply.body["ogrenciler"]) numbers.push_back(s["ogrenci_no"]);
    EXPECT_EQ(numbers, c.numbers) << c.search;
  }
  const Json classes = call("GET", "/api/v1/ogrenciler/siniflar/").body;
  // 9-A comes before 11-C, so classes are ordered by the number of the grade; compared as text,
  // 11-C would come first.
  EXPECT_EQ(classes, Json::parse(R"({"siniflar":[{"sinif":"9-A","ogrenci_sayisi":2},{"sinif":"11-C","ogrenci_sayisi":1}]})"));
  EXPECT_EQ(call("GET", "/api/v1/ogrenciler/?sinif=11-C").body["ogrenciler"].size(), 1u);
}

// Starts with one valid student, whose number 300 serves as the duplicate in the table. Each case
// takes a body that would be accepted, changes a single field and expects the message under that
// field. After the loop the list still has one entry, so none of the refused forms left anything
// behind.
TEST_F(RecordsApi, StudentFormsAreCheckedAndEditsKeepTheirVersion) {
  const Json student = add_student("300", "Deniz", "Kara");
  struct Case {
    Json change;
    const char* field;
    const char* message;
  } cases[] = {
      {{{"sinif", "13-A"}}, "sinif", "Sınıf 9-A ile 12-Z arasında, \"10-B\" biçiminde olmalı."},
      {{{"ad", "  "}}, "ad", "Bu alan boş bırakılamaz."},
      {{{"ogrenci_no", "300"}}, "ogrenci_no", "Bu numarayla kayıtlı bir öğrenci zaten var."},
      {{{"veli_telefonu", "12ab"}}, "veli_telefonu", "Telefon numarası 10 ile 13 rakam içermeli (ör. 0532 123 45 67)."},
      {{{"dogum_tarihi", "2010-02-30"}}, "dogum_tarihi", "Tarih YYYY-AA-GG biçiminde geçerli bir gün olmalı."},
  };
  for (const auto& c : cases) {
    // Number 301 is free throughout, as none of these requests may succeed. If one did, the
    // following ones would fail for a duplicate number and hide the real cause.
    Json body = {{"ogrenci_no", "301"}, {"ad", "Can"}, {"soyad", "Ak"}, {"sinif", "9-B"}};
    body.update(c.change);
    const Reply reply = call("POST", "/api/v1/ogrenciler/", body);
    EXPECT_EQ(reply.status, 400) << c.field;
    EXPECT_EQ(reply.body["fields"][c.field], c.message) << c.field;
  }
  EXPECT_EQ(call("GET", "/api/v1/ogrenciler/").body["ogrenciler"].size(), 1u);  // nothing written

  const std::string path = "/api/v1/ogrenciler/" + std::to_string(student["id"].get<int>()) + "/";
  // The edit is the stored student with one field changed, so it carries surum 1 from the answer
  // of the creation. The update raises the version to 2; the same body sent again still says 1 and
  // is refused. Archiving is a change like any other and therefore has to name version 2.
  Json edit = student;
  edit["sinif"] = "10-C";
  const Reply edited = call("PUT", path, edit);
  ASSERT_EQ(edited.status, 200) << edited.body;
  EXPECT_EQ(edited.body["sinif"], "10-C");
  EXPECT_EQ(edited.body["surum"], 2);
  EXPECT_EQ(call("PUT", path, edit).status, 409);  // surum 1 again
  EXPECT_EQ(call("GET", "/api/v1/ogrenciler/999/").status, 404);

  const Reply archived = call("POST", path + "arsivle/", {{"neden", "Mezun oldu"}, {"surum", 2}});
  ASSERT_EQ(archived.status, 200) << archived.body;
  EXPECT_EQ(archived.body["arsivde"], true);
  // An archived student leaves the ordinary list but not the database: the list asked for with
  // arsiv=1 and the student's own address still show the record and the reason.
  EXPECT_EQ(call("GET", "/api/v1/ogrenciler/").body["ogrenciler"].size(), 0u);
  EXPECT_EQ(call("GET", "/api/v1/ogrenciler/?arsiv=1").body["ogrenciler"].size(), 1u);
  EXPECT_EQ(call("GET", path).body["arsiv_nedeni"], "Mezun oldu");
}

TEST_F(RecordsApi, ImportWritesEveryRowOrNone) {
  add_student("500", "Elif", "Şahin");
  // One sound row and three faulty ones. Row 3 has a class without its hyphen, row 4 a number that
  // is already stored, and row 5 a blank name. Row 5 also repeats the number of row 2, but only
  // the blank name is reported for it. Row numbers in the answer are the ones the client sent in
  // satir, so it can point at its own rows.
  const Json bad = {{"satirlar",
                     {{{"satir", 2}, {"ogrenci_no", "501"}, {"ad", "Ali"}, {"soyad", "Koç"}, {"sinif", "9-A"}},
                      {{"satir", 3}, {"ogrenci_no", "502"}, {"ad", "Ece"}, {"soyad", "Tan"}, {"sinif", "9A"}},
                      {{"satir", 4}, {"ogrenci_no", "500"}, {"ad", "Oya"}, {"soyad", "Er"}, {"sinif", "9-A"}},
                      {{"satir", 5}, {"ogrenci_no", "501"}, {"ad", ""}, {"soyad", "Us"}, {"sinif", "9-A"}}}}};
  const Reply refused = call("POST", "/api/v1/ogrenciler/ice-aktar/", bad);
  ASSERT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body["code"], "gecersiz");
  // Collected as a set of row and field, so the check does not depend on the order of the errors
  // and still fails on an extra one.
  std::set<std::pair<int, std::string>> rows;
  for (const auto& e : refused.body["satir_hatalari"]) rows.emplace(e["satir"].get<int>(), e["alan"].get<std::string>());
  EXPECT_EQ(rows, (std::set<std::pair<int, std::string>>{{3, "sinif"}, {4, "ogrenci_no"}, {5, "ad"}}));
  // Row 2 was in order and yet was not written: one bad row holds back the whole import. The
  // corrected list below is then accepted with the same number 501, which also shows that nothing
  // of it was kept.
  EXPECT_EQ(call("GET", "/api/v1/ogrenciler/").body["ogrenciler"].size(), 1u);

  const Reply imported = call(
      "POST", "/api/v1/ogrenciler/ice-aktar/",
      {{"satirlar",
        {{{"satir", 2}, {"ogrenci_no", "501"}, {"ad", "Ali"}, {"soyad", "Koç"}, {"sinif", "9-A"}},
         {{"satir", 3}, {"ogrenci_no", "502"}, {"ad", "Ece"}, {"soyad", "Tan"}, {"sinif", "9-A"}}}}});
  ASSERT_EQ(imported.status, 201) << imported.body;
  EXPECT_EQ(imported.body["eklenen"], 2);
  EXPECT_EQ(call("GET", "/api/v1/ogrenciler/?ara=koç").body["ogrenciler"].size(), 1u);
}

TEST_F(RecordsApi, StudentListSortsBySurnameInTurkishAndComesInPages) {
  add_student("5", "Zeynep", "Şahin", "9-A");
  add_student("3", "Ali", "Çelik", "9-B");
  add_student("4", "Deniz", "Sezer", "10-A");
  add_student("1", "Ömer", "Işık", "9-A");
  add_student("2", "Cem", "İnce", "11-C");
  add_student("6", "Ayşe", "Cengiz", "9-A");
  add_student("7", "Ada", "Şahin", "12-D");
  const auto names = [&](const std::string& query) {
    const Reply reply = call("GET", "/api/v1/ogrenciler/" + query);
    EXPECT_EQ(reply.status, 200) << query << reply.body;
    std::vector<std::string> out;
    for (const auto& s : reply.body["ogrenciler"]) out.push_back(s["soyad"].get<std::string>() + " " + s["ad"].get<std::string>());
    return out;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(names("?sirala=soyad"),
            (Names{"Cengiz Ayşe", "Çelik Ali", "Işık Ömer", "İnce Cem", "Sezer Deniz", "Şahin Ada", "Şahin Zeynep"}));
  // The default order stays: class (grade, then letter), then number.
  EXPECT_EQ(names(""), (Names{"Işık Ömer", "Şahin Zeynep", "Cengiz Ayşe", "Çelik Ali", "Sezer Deniz", "İnce Cem", "Şahin Ada"}));
  EXPECT_EQ(names("?sirala=sinif"), names(""));
  // atla is skipped first and adet taken after it, both on the sorted list: without the first two
  // surnames the next two are Işık and İnce.
  EXPECT_EQ(names("?sirala=soyad&adet=2&atla=2"), (Names{"Işık Ömer", "İnce Cem"}));
  // Filters and sorting combine. Of the three students in 9-A the one named Işık Ömer drops out,
  // as there is no a in that name. The guardian's name, which add_student stores as Fatma and the
  // surname, has one, so this also shows that the search does not look at guardians.
  EXPECT_EQ(names("?sirala=soyad&sinif=9-A&ara=a"), (Names{"Cengiz Ayşe", "Şahin Zeynep"}));
  // toplam counts all matches and not the page: seven students with six skipped leave one on the
  // page, although three were asked for.
  const Reply page = call("GET", "/api/v1/ogrenciler/?adet=3&atla=6");
  EXPECT_EQ(page.body["toplam"], 7);
  EXPECT_EQ(page.body["ogrenciler"].size(), 1u);

  // Unknown sort keys and numbers out of range are refused, not replaced by a default. The last
  // value begins with a valid number, so a parser that stops at the first letter and takes 5 would
  // fail here.
  for (const char* bad : {"?sirala=ad", "?adet=0", "?adet=abc", "?atla=-1", "?adet=5x"}) {
    const Reply refused = call("GET", std::string("/api/v1/ogrenciler/") + bad);
    EXPECT_EQ(refused.status, 400) << bad;
    EXPECT_EQ(refused.body["code"], "gecersiz") << bad;
  }
}

TEST_F(RecordsApi, ImportDryRunNamesTheSameRowErrorsAndWritesNothing) {
  add_student("500", "Elif", "Şahin");
  // Three rows: one in order, one whose number is stored already, and one with a blank surname
  // that also repeats the number of the first. As in the real import, the last is reported for the
  // surname alone.
  const Json bad = {{"satirlar",
                     {{{"satir", 2}, {"ogrenci_no", "2024/15"}, {"ad", "Ali"}, {"soyad", "Koç"}, {"sinif", "9-A"}},
                      {{"satir", 3}, {"ogrenci_no", "500"}, {"ad", "Oya"}, {"soyad", "Er"}, {"sinif", "9-A"}},
                      {{"satir", 4}, {"ogrenci_no", "2024/15"}, {"ad", "Can"}, {"soyad", ""}, {"sinif", "9-A"}}}}};
  const Reply tried = call("POST", "/api/v1/ogrenciler/ice-aktar/?deneme=1", bad);
  // The dry run answers 200 even when rows are faulty, because the errors are its result and not a
  // failure of the request. eklenecek is 0 although one row is sound, since the real import would
  // write none of them.
  ASSERT_EQ(tried.status, 200) << tried.body;
  EXPECT_EQ(tried.body["eklenecek"], 0);
  std::set<std::pair<int, std::string>> rows;
  for (const auto& e : tried.body["satir_hatalari"]) rows.emplace(e["satir"].get<int>(), e["alan"].get<std::string>());
  EXPECT_EQ(rows, (std::set<std::pair<int, std::string>>{{3, "ogrenci_no"}, {4, "soyad"}}));
  // The real import refuses exactly the rows the dry run named.
  const Reply refused = call("POST", "/api/v1/ogrenciler/ice-aktar/", bad);
  ASSERT_EQ(refused.status, 400);
  // The two lists are compared as they are, order and texts included, so the dry run cannot drift
  // away from what the import does.
  EXPECT_EQ(refused.body["satir_hatalari"], tried.body["satir_hatalari"]);

  const Json good = {{"satirlar",
                      {{{"satir", 2}, {"ogrenci_no", "2024/15"}, {"ad", "Ali"}, {"soyad", "Koç"}, {"sinif", "9-A"}},
                       {{"satir", 3}, {"ogrenci_no", "2024/16"}, {"ad", "Ece"}, {"soyad", "Tan"}, {"sinif", "9-B"}}}}};
  const Reply clean = call("POST", "/api/v1/ogrenciler/ice-aktar/?deneme=1", good);
  ASSERT_EQ(clean.status, 200) << clean.body;
  EXPECT_EQ(clean.body["eklenecek"], 2);
  EXPECT_TRUE(clean.body["satir_hatalari"].empty());
  // A clean dry run announces two rows, and the list still holds only the student from the start.
  EXPECT_EQ(call("GET", "/api/v1/ogrenciler/").body["ogrenciler"].size(), 1u);
  // An import without any row is refused in the dry run as well, so a client cannot take an empty
  // list for one that is ready to send.
  EXPECT_EQ(call("POST", "/api/v1/ogrenciler/ice-aktar/?deneme=1", Json{{"satirlar", Json::array()}}).status, 400);
}

// One incident with two students gives two cases, each with its own stage, and both show the text
// of the behaviour that the incident was recorded under. The refused incident has four faults in
// one body, and each is named, so the checks do not stop at the first. One of its two students
// exists; the unknown one is enough to refuse the list.
TEST_F(RecordsApi, IncidentsOpenOneCasePerStudentAndRefuseBadInput) {
  const auto a = add_student("601", "Burak", "Yurt")["id"].get<std::int64_t>();
  const auto b = add_student("602", "Cem", "Ova")["id"].get<std::int64_t>();
  const auto cases = add_incident({a, b});
  ASSERT_EQ(cases.size(), 2u);
  EXPECT_EQ(get_case(cases[0])["asama"], "savunma_istenecek");
  EXPECT_EQ(get_case(cases[0])["olay"]["davranis_metni"], "164/1-ğ Kaba ya da saygısız davranma");

  const Reply bad = call("POST", "/api/v1/olaylar/",
                         {{"tarih", "2026-11-23"}, {"yer", ""}, {"aciklama", "x"}, {"davranis_kodu", "999"},
                          {"ogrenci_idleri", {a, 4242}}});
  ASSERT_EQ(bad.status, 400);
  for (const char* field : {"tarih", "yer", "davranis_kodu", "ogrenci_idleri"}) {
    EXPECT_TRUE(bad.body["fields"].contains(field)) << field << bad.body;
  }
  EXPECT_EQ(bad.body["fields"]["tarih"], "Tarih bugünden sonra olamaz.");
  // The year filter goes by the incident's date: November 2026 belongs to the academic year
  // 2026-2027 and is not in the one before.
  EXPECT_EQ(call("GET", "/api/v1/olaylar/?yil=2026-2027").body["olaylar"].size(), 1u);
  EXPECT_EQ(call("GET", "/api/v1/olaylar/?yil=2025-2026").body["olaylar"].size(), 0u);
}

TEST_F(RecordsApi, NoDecisionBeforeTheDefenceOrItsDeadline) {
  const auto student = add_student("701", "Derya", "Koca")["id"].get<std::int64_t>();
  const auto id = add_incident({student})[0];
  // The lambda reads the case's surum each time it is called, so it can be used again after the
  // case has moved on. Both refusals below are therefore about the defence and not about the
  // version.
  const auto decide = [&](const char* date = "2026-11-20") {
    return hold_meeting(
                {{"tarih", date}, {"katilanlar", {"Hasan Çelik", "Zeynep Arslan"}},
                 {"kararlar", {{{"vaka_id", id}, {"ceza_kodu", "kinama"}, {"gerekce", "g"}, {"surum", get_case(id)["surum"]}}}}});
  };
  Reply refused = decide();
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body["code"], "asama");
  EXPECT_EQ(refused.body["message"], "Savunması alınmadan karar verilemez.");

  // The deadline defaults to three business days; it has not passed on the 20th.
  const Reply requested = step(id, "savunma-istemi", {{"tarih", "2026-11-18"}});
  ASSERT_EQ(requested.status, 200) << requested.body;
  // Asked for on Wednesday the 18th, the three business days are the 19th, the 20th and the 23rd.
  EXPECT_EQ(requested.body["savunma_istemi"]["son_tarih"], "2026-11-23");
  EXPECT_EQ(decide().body["message"], "Savunması alınmadan karar verilemez.");
  // Recording that no defence came is itself refused while the period runs. Today is the 20th and
  // the student has until the 23rd, so the case is not yet in a position to take this step.
  const Reply early = step(id, "savunma", {{"vermedi", true}});
  EXPECT_EQ(early.status, 409);
  EXPECT_EQ(early.body["code"], "asama");

  // The first day after the deadline. Now the silence can be recorded, and that opens the way to
  // the decision just as a written defence would.
  set_today("2026-11-24");
  const Reply silent = step(id, "savunma", {{"vermedi", true}});
  ASSERT_EQ(silent.status, 200) << silent.body;
  EXPECT_EQ(silent.body["savunma"]["vermedi"], true);
  EXPECT_EQ(silent.body["asama"], "karar_bekleniyor");
  // The meeting is dated the 24th, because the default date of the lambda lies inside the defence
  // period and the board may not meet there without a defence.
  EXPECT_EQ(decide("2026-11-24").status, 201);
  EXPECT_EQ(get_case(id)["asama"], "onay_bekleniyor");
  EXPECT_EQ(get_case(id)["karar"]["onaylayan"], "Okul müdürü");
}

// Each step tried first with dates that break the case's order, then with
// one that keeps it; every refusal names its dates as a person reads them.
TEST_F(RecordsApi, EveryStepKeepsTheOneOrderOfTheCasesDates) {
  // Today is later than each date that the case is to take, so the only refusals for a date in the
  // future are the two rows that try the 26th.
  set_today("2026-11-25");
  const auto student = add_student("711", "Sena", "Öztürk")["id"].get<std::int64_t>();
  // The lower bound of 01.01.2000 is tried on the incident itself first, as the case does not
  // exist yet and there is no earlier step to compare with.
  const Reply ancient = call("POST", "/api/v1/olaylar/",
                             {{"tarih", "1999-12-31"}, {"yer", "Bahçe"}, {"aciklama", "Kavga."},
                              {"davranis_kodu", "164-1-ğ"}, {"ogrenci_idleri", {student}}});
  EXPECT_EQ(ancient.status, 400);
  EXPECT_EQ(ancient.body["fields"]["tarih"], "Tarih 01.01.2000 tarihinden önce olamaz.");
  const auto id = add_incident({student}, "2026-11-16")[0];

  // Turns a row of the table into the request that the route needs. The board's decision goes to
  // the meetings route with the case inside; the others are steps of the case, which differ only
  // in the members they require besides the date. Those members are always valid, so the date is
  // the only thing that can be refused.
  const auto send = [&](const std::string& route, const char* date) {
    if (route == "kurul") {
      return hold_meeting(
                  {{"tarih", date}, {"katilanlar", {"Hasan Çelik", "Zeynep Arslan"}},
                   {"kararlar", {{{"vaka_id", id}, {"ceza_kodu", "kinama"}, {"gerekce", "Kaba davrandı."},
                                  {"surum", get_case(id)["surum"]}}}}});
    }
    Json body{{"tarih", date}};
    if (route == "savunma") body["metin"] = "Kabul ediyorum.";
    if (route == "bildirim") body.update({{"yontem", "Elden"}, {"teslim_alan", "Veli"}});
    if (route == "itiraz") body["yapan"] = "veli";
    if (route == "itiraz-sonucu") body.update({{"sonuc", "onaylandi"}, {"aciklama", ""}});
    return step(id, route, body);
  };
  // The rows form one story and cannot be reordered: a row without a refusal moves the case on,
  // and the rows after it are measured against the date just stored. A refused row leaves the case
  // where it was, which the next row for the same route proves by succeeding. Each step is
  // compared with the one right before it, and the same day is allowed.
  struct Attempt {
    const char* route;
    const char* date;
    const char* refusal;  // null: the step is taken
  } attempts[] = {
      {"savunma-istemi", "2026-11-13", "Savunma istemi tarihi (13.11.2026), olay tarihinden (16.11.2026) önce olamaz."},
      {"savunma-istemi", "1999-06-01", "Tarih 01.01.2000 tarihinden önce olamaz."},
      {"savunma-istemi", "2026-11-26", "Tarih bugünden sonra olamaz."},
      {"savunma-istemi", "2026-11-17", nullptr},
      {"savunma", "2026-11-16", "Savunma tarihi (16.11.2026), savunma istemi tarihinden (17.11.2026) önce olamaz."},
      {"savunma", "2026-11-18", nullptr},
      {"kurul", "2026-11-17", "Kurul toplantısı tarihi (17.11.2026), savunma tarihinden (18.11.2026) önce olamaz."},
      {"kurul", "2026-11-19", nullptr},
      {"onay", "2026-11-18", "Onay tarihi (18.11.2026), kurul toplantısı tarihinden (19.11.2026) önce olamaz."},
      {"onay", "2026-11-19", nullptr},  // the same day as the meeting is in order
      {"bildirim", "2026-11-18", "Bildirim tarihi (18.11.2026), onay tarihinden (19.11.2026) önce olamaz."},
      {"bildirim", "2026-11-20", nullptr},
      {"itiraz", "2026-11-19", "İtiraz tarihi (19.11.2026), bildirim tarihinden (20.11.2026) önce olamaz."},
      {"itiraz", "2026-11-24", nullptr},
      {"itiraz-sonucu", "2026-11-23", "İtiraz sonucu tarihi (23.11.2026), itiraz tarihinden (24.11.2026) önce olamaz."},
      {"itiraz-sonucu", "2026-11-26", "Tarih bugünden sonra olamaz."},
      {"itiraz-sonucu", "2026-11-25", nullptr},
  };
  for (const auto& a : attempts) {
    const Reply reply = send(a.route, a.date);
    if (a.refusal) {
      EXPECT_EQ(reply.status, 400) << a.route << " " << a.date;
      EXPECT_EQ(reply.body["fields"]["tarih"], a.refusal) << a.route << " " << a.date;
    } else {
      // A meeting answers 201 and a step 200, so the check is for success in general.
      EXPECT_LT(reply.status, 300) << a.route << " " << a.date << reply.body;
    }
  }
  // All steps were taken and the appeal body upheld the decision, so the case ends as final.
  EXPECT_EQ(get_case(id)["asama"], "kesinlesti");
}

// Looks back from the 25th, when the period has long run out, so today cannot be the reason for a
// refusal; only the dates entered are. The request of Monday the 16th gives the 17th, 18th and
// 19th for the defence. The 19th still belongs to the student, so neither the statement that none
// came nor the meeting may be dated on it.
TEST_F(RecordsApi, WithoutADefenceTheBoardMeetsOnlyAfterTheDefencePeriod) {
  set_today("2026-11-25");
  const auto student = add_student("712", "Onur", "Kılıç")["id"].get<std::int64_t>();
  const auto id = add_incident({student}, "2026-11-16")[0];
  ASSERT_EQ(step(id, "savunma-istemi", {{"tarih", "2026-11-16"}}).body["savunma_istemi"]["son_tarih"], "2026-11-19");
  const Reply inside = step(id, "savunma", {{"vermedi", true}, {"tarih", "2026-11-19"}});
  EXPECT_EQ(inside.status, 400);
  EXPECT_EQ(inside.body["fields"]["tarih"],
            "\"Savunma vermedi\" tarihi, savunma süresinin dolduğu 19.11.2026 tarihinden sonra olmalı.");
  // Without a date the statement is accepted, and the meeting may still be dated the 20th although
  // it is entered later: what the meeting is measured against is the end of the defence period,
  // not the day on which the silence was recorded.
  ASSERT_EQ(step(id, "savunma", {{"vermedi", true}}).status, 200);
  const auto meet = [&](const char* date) {
    return hold_meeting(
                {{"tarih", date}, {"katilanlar", {"Hasan Çelik", "Zeynep Arslan"}},
                 {"kararlar", {{{"vaka_id", id}, {"ceza_kodu", "kinama"}, {"gerekce", "g"}, {"surum", get_case(id)["surum"]}}}}});
  };
  const Reply early = meet("2026-11-19");
  EXPECT_EQ(early.status, 400);
  EXPECT_EQ(early.body["fields"]["tarih"],
            "Savunma vermeyen öğrencinin kurulu, savunma süresi içinde toplanamaz; süre 19.11.2026 tarihinde doluyor.");
  // The refused meeting stored no decision, so the same case can be decided by the next call.
  EXPECT_EQ(get_case(id)["karar"], nullptr);
  EXPECT_EQ(meet("2026-11-20").status, 201);
}

TEST_F(RecordsApi, CorrectedDatesKeepTheSameOrderAsTheSteps) {
  const auto id = appealed_case("713");  // defence 17.11, meeting 18.11, approval 19.11, notified 20.11, appeal 24.11
  // Each step is now fixed between two neighbours. The notification may move only from the
  // approval on the 19th to the appeal on the 24th, and the meeting may not go before the defence
  // of the 17th. The lower bound for all dates applies to corrections too.
  struct Case {
    const char* field;
    const char* date;
    const char* refusal;
  } cases[] = {
      {"bildirim", "2026-11-25", "Bildirim tarihi (25.11.2026), itiraz tarihinden (24.11.2026) sonra olamaz."},
      {"bildirim", "2026-11-18", "Bildirim tarihi (18.11.2026), onay tarihinden (19.11.2026) önce olamaz."},
      {"karar", "2026-11-16", "Kurul toplantısı tarihi (16.11.2026), savunma tarihinden (17.11.2026) önce olamaz."},
      {"karar", "1998-11-18", "Tarih 01.01.2000 tarihinden önce olamaz."},
  };
  for (const auto& c : cases) {
    const Reply reply = step(id, "duzeltme", {{"alan", c.field}, {"neden", "Yanlış girilmiş."},
                                              {"degerler", {{"tarih", c.date}}}});
    EXPECT_EQ(reply.status, 400) << c.field << " " << c.date;
    // A corrected value is reported under degerler, the member of the request that holds it, while
    // the message is worded like that of the step itself.
    EXPECT_EQ(reply.body["fields"]["degerler.tarih"], c.refusal) << c.field << " " << c.date;
  }
  // The refusals left no trace: a correction is recorded only when it is made.
  EXPECT_EQ(get_case(id)["duzeltmeler"], Json::array());
}

TEST_F(RecordsApi, DecisionsAreCheckedAgainstTheCatalogue) {
  const auto student = add_student("801", "Eda", "Gül")["id"].get<std::int64_t>();
  const auto id = add_incident({student})[0];
  step(id, "savunma-istemi", {{"tarih", "2026-11-16"}});
  step(id, "savunma", {{"tarih", "2026-11-17"}, {"metin", "Özür dilerim."}});
  // Each entry spoils one part of the decision: seven days where five are the most, a suspension
  // without days, community service beside another sanction, a code that the catalogue does not
  // have, and an empty reason. The field names carry the decision's index, as one meeting can
  // decide several cases.
  struct Case {
    Json decision;
    const char* field;
  } cases[] = {
      {{{"ceza_kodu", "kisa_sureli_uzaklastirma"}, {"gun", 7}}, "kararlar[0].gun"},
      {{{"ceza_kodu", "kisa_sureli_uzaklastirma"}}, "kararlar[0].gun"},
      {{{"ceza_kodu", "okul_degistirme"}, {"toplum_hizmeti", true}}, "kararlar[0].toplum_hizmeti"},
      {{{"ceza_kodu", "uyari"}}, "kararlar[0].ceza_kodu"},
      {{{"ceza_kodu", "kinama"}, {"gerekce", ""}}, "kararlar[0].gerekce"},
  };
  for (const auto& c : cases) {
    // The parts that each decision needs are laid down first and the case's own members put over
    // them, so the last case can replace the reason with an empty one.
    Json decision = {{"vaka_id", id}, {"gerekce", "Kurul kararı."}, {"surum", get_case(id)["surum"]}};
    decision.update(c.decision);
    const Reply reply = hold_meeting(
                             {{"tarih", "2026-11-18"}, {"katilanlar", {"Hasan Çelik", "Zeynep Arslan"}}, {"kararlar", {decision}}});
    EXPECT_EQ(reply.status, 400) << c.field;
    EXPECT_TRUE(reply.body["fields"].contains(c.field)) << c.field << reply.body;
  }
  // None of the refused meetings left a decision, which the next call depends on: it decides the
  // same case.
  EXPECT_EQ(get_case(id)["karar"], nullptr);

  // No sanction closes the case; community work may replace kınama.
  const Reply none = hold_meeting(
                          {{"tarih", "2026-11-18"}, {"katilanlar", {"Hasan Çelik", "Zeynep Arslan"}},
                           {"kararlar", {{{"vaka_id", id}, {"ceza_kodu", nullptr}, {"gerekce", "Yer yok."},
                                          {"surum", get_case(id)["surum"]}}}}});
  ASSERT_EQ(none.status, 201) << none.body;
  EXPECT_EQ(get_case(id)["asama"], "kapandi");
  EXPECT_EQ(get_case(id)["karar"]["ceza_adi"], "Ceza verilmesine yer olmadığı");
}

TEST_F(RecordsApi, TheSanctionMayNotBeHarsherThanTheBehavioursLevelAndALighterOneStatesItsGround) {
  const Json catalogue = call("GET", "/api/v1/katalog/").body;
  std::map<std::string, int> level;
  for (const Json& b : catalogue["davranislar"]) level[b["kod"]] = b["duzey"];
  EXPECT_EQ(level["164-1-ğ"], 1);
  EXPECT_EQ(level["164-2-ı"], 2);
  EXPECT_EQ(level["164-3-ç"], 3);
  EXPECT_EQ(level["164-4-a"], 4);

  // Both lists run from the mildest to the heaviest, so the index of a behaviour and that of a
  // sanction can be compared directly: s greater than b is harsher than the level allows, s less
  // than b is lighter, and equal is the sanction the behaviour calls for. Of the sixteen pairs six
  // are harsher, six lighter and four equal. Reordering one list alone would break the comparison.
  const char* behaviours[] = {"164-1-ğ", "164-2-ı", "164-3-ç", "164-4-a"};
  const char* sanctions[] = {"kinama", "kisa_sureli_uzaklastirma", "okul_degistirme", "orgun_egitim_disi"};
  // The sixteen students take the numbers 500 to 515, which leaves 598 and 599 free for the cases
  // after the loops.
  int number = 500;
  for (int b = 0; b < 4; ++b) {
    for (int s = 0; s < 4; ++s) {
      SCOPED_TRACE(std::string(behaviours[b]) + " / " + sanctions[s]);
      const auto student = add_student(std::to_string(number++), "Can", "Er")["id"].get<std::int64_t>();
      const auto id = add_incident({student}, "2026-11-16", behaviours[b])[0];
      step(id, "savunma-istemi", {{"tarih", "2026-11-16"}});
      step(id, "savunma", {{"tarih", "2026-11-17"}, {"metin", "Kabul ediyorum."}});
      Json decision = {{"vaka_id", id}, {"ceza_kodu", sanctions[s]}, {"gerekce", "Tanık ifadeleriyle sabittir."},
                       {"surum", get_case(id)["surum"]}};
      // Only the short suspension has a length, and without one it would be refused for the
      // missing days and not for its weight.
      if (s == 1) decision["gun"] = 2;
      const auto decide = [&](const Json& d) {
        return hold_meeting({{"tarih", "2026-11-18"}, {"katilanlar", {"Hasan Çelik", "Zeynep Arslan"}}, {"kararlar", {d}}});
      };
      // A harsher sanction cannot be justified at all, so the pair ends here, with the case still
      // undecided.
      if (s > b) {
        const Reply harsher = decide(decision);
        EXPECT_EQ(harsher.status, 400);
        EXPECT_TRUE(harsher.body["fields"].contains("kararlar[0].ceza_kodu")) << harsher.body;
        EXPECT_EQ(get_case(id)["karar"], nullptr);
        continue;
      }
      // A lighter sanction is possible but has to say why. The first attempt goes without the
      // ground and is refused; the same decision with it then goes through. The refusal did not
      // touch the case, so its surum, read before the first attempt, is still good for the second.
      if (s < b) {
        const Reply bare = decide(decision);
        EXPECT_EQ(bare.status, 400);
        EXPECT_EQ(bare.body["fields"]["kararlar[0].hafifletme_gerekcesi"],
                  "Davranışın gerektirdiğinden hafif bir ceza için hafifletme gerekçesi (madde 165) yazılmalı.");
        decision["hafifletme_gerekcesi"] = "İlk kez disiplin suçu işledi; rehberlik servisinin görüşü olumlu.";
      }
      const Reply given = decide(decision);
      ASSERT_EQ(given.status, 201) << given.body;
      const Json karar = get_case(id)["karar"];
      EXPECT_EQ(karar["ceza_kodu"], sanctions[s]);
      // The ground is stored only where one was needed; for the sanction of the behaviour's own
      // level the field reads as null.
      EXPECT_EQ(karar["hafifletme_gerekcesi"],
                s < b ? Json("İlk kez disiplin suçu işledi; rehberlik servisinin görüşü olumlu.") : Json(nullptr));
    }
  }
  // The refusal names the behaviour's own sanction.
  const auto student = add_student("599", "Can", "Ak")["id"].get<std::int64_t>();
  const auto id = add_incident({student}, "2026-11-16", "164-1-ğ")[0];
  step(id, "savunma-istemi", {{"tarih", "2026-11-16"}});
  step(id, "savunma", {{"tarih", "2026-11-17"}, {"metin", "Kabul ediyorum."}});
  const Reply refused = hold_meeting({{"tarih", "2026-11-18"}, {"katilanlar", {"Hasan Çelik", "Zeynep Arslan"}},
                                      {"kararlar", {{{"vaka_id", id}, {"ceza_kodu", "okul_degistirme"},
                                                     {"gerekce", "Kaba davrandı."}, {"surum", get_case(id)["surum"]}}}}});
  EXPECT_EQ(refused.body["fields"]["kararlar[0].ceza_kodu"],
            "164/1-ğ davranışı için verilebilecek en ağır ceza Kınama; daha ağır bir ceza verilemez.");

  // A correction is held to the same level: a kınama for rudeness cannot
  // be corrected into a suspension.
  const auto kinama = notified_case("598", "2026-11-20");
  const Reply corrected = step(kinama, "duzeltme", {{"alan", "karar"}, {"neden", "Yanlış ceza girildi."},
                                                    {"degerler", {{"ceza_kodu", "kisa_sureli_uzaklastirma"}, {"gun", 2}}}});
  EXPECT_EQ(corrected.status, 400);
  EXPECT_TRUE(corrected.body["fields"].contains("degerler.ceza_kodu")) << corrected.body;
}

TEST_F(RecordsApi, TheBoardsMembersCarryTheirRolesAndAMeetingBelowQuorumIsRefused) {
  const auto student = add_student("610", "Ece", "Tan")["id"].get<std::int64_t>();
  const auto id = add_incident({student})[0];
  step(id, "savunma-istemi", {{"tarih", "2026-11-16"}});
  step(id, "savunma", {{"tarih", "2026-11-17"}, {"metin", "Özür dilerim."}});
  // Posts to the meetings route itself, because hold_meeting would seat a board of three first,
  // and the first part of this test needs a school that has none.
  const auto meet = [&](const Json& attendees) {
    return call("POST", "/api/v1/kurul-toplantilari/",
                {{"tarih", "2026-11-18"}, {"katilanlar", attendees},
                 {"kararlar", {{{"vaka_id", id}, {"ceza_kodu", "kinama"}, {"gerekce", "Kaba davrandı."},
                                {"surum", get_case(id)["surum"]}}}}});
  };
  const Reply no_board = meet({"Hasan Çelik"});
  EXPECT_EQ(no_board.status, 400);
  EXPECT_EQ(no_board.body["fields"]["katilanlar"],
            "Okul bilgilerinde kurul üyeleri kayıtlı değil; önce üyeler görevleriyle girilmeli.");

  // Reads the current surum for each save, so a refused board is refused for its members and not
  // for its version.
  const auto save_board = [&](const Json& members) {
    return call("PUT", "/api/v1/okul/", {{"ad", "Atatürk Anadolu Lisesi"}, {"egitim_yili", "2026-2027"},
                                         {"kurul_uyeleri", members}, {"surum", call("GET", "/api/v1/okul/").body["surum"]}});
  };
  // A role must be one of the known codes, so the word Başkan is refused although baskan is
  // accepted. Names must be unique, because attendees and dissenters are later matched to members
  // by name alone.
  const struct {
    const char* name;
    Json members;
    const char* message;
  } bad_boards[] = {
      {"role as free text", {{{"ad", "Hasan Çelik"}, {"gorev", "Başkan"}}},
       "Hasan Çelik için görev seçilmeli: başkan, müdür yardımcısı, öğretmen, onur kurulu ikinci başkanı ya da veli."},
      {"no role", {{{"ad", "Hasan Çelik"}}},
       "Hasan Çelik için görev seçilmeli: başkan, müdür yardımcısı, öğretmen, onur kurulu ikinci başkanı ya da veli."},
      {"same name twice", {{{"ad", "Hasan Çelik"}, {"gorev", "baskan"}}, {{"ad", "Hasan Çelik"}, {"gorev", "ogretmen"}}},
       "Hasan Çelik listede iki kez var."},
  };
  for (const auto& c : bad_boards) {
    SCOPED_TRACE(c.name);
    const Reply reply = save_board(c.members);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body["fields"]["kurul_uyeleri"], c.message);
  }
  // The five of 185/1: the chair, two elected teachers, the onur kurulu
  // ikinci başkanı and a parent. Quorum: three, the chair among them.
  ASSERT_EQ(save_board({{{"ad", "Hasan Çelik"}, {"gorev", "baskan"}},
                        {{"ad", "Zeynep Arslan"}, {"gorev", "ogretmen"}},
                        {{"ad", "Okan Şen"}, {"gorev", "ogretmen"}},
                        {{"ad", "Elif Yaz"}, {"gorev", "onur_kurulu_ikinci_baskani"}},
                        {{"ad", "Murat Er"}, {"gorev", "veli"}}})
                .status,
            200);
  const char* BELOW = "Toplantı yeter sayısı yok: kurulun 5 üyesinden en az 3'ü, başkan da aralarında, katılmalı.";
  const struct {
    const char* name;
    Json attendees;
    const char* message;
  } refused[] = {
      {"two of five", {"Hasan Çelik", "Zeynep Arslan"}, BELOW},
      {"three without the chair", {"Zeynep Arslan", "Okan Şen", "Murat Er"}, BELOW},
      {"a name counted twice", {"Hasan Çelik", "Zeynep Arslan", "Zeynep Arslan"}, BELOW},
      {"not a member", {"Hasan Çelik", "Zeynep Arslan", "Ayşe Kaya"}, "Ayşe Kaya kurulun kayıtlı üyesi değil."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    const Reply reply = meet(c.attendees);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body["fields"]["katilanlar"], c.message);
  }
  EXPECT_EQ(get_case(id)["karar"], nullptr);

  // An attendee may be given as a plain name or as an object with a name. Either way the stored
  // list has the role from the school's board, so the minutes show who sat in which function, and
  // a later read of the meeting gives the same body.
  const Reply held = meet({"Hasan Çelik", Json{{"ad", "Okan Şen"}}, "Murat Er"});
  ASSERT_EQ(held.status, 201) << held.body;
  EXPECT_EQ(held.body["katilanlar"], Json::parse(R"([{"ad":"Hasan Çelik","gorev":"baskan"},
      {"ad":"Okan Şen","gorev":"ogretmen"},{"ad":"Murat Er","gorev":"veli"}])"));
  EXPECT_EQ(call("GET", "/api/v1/kurul-toplantilari/" + std::to_string(held.body["id"].get<int>()) + "/").body, held.body);
}

TEST_F(RecordsApi, ADecisionRecordsItsVoteWithEachDissentAndItsReason) {
  const auto student = add_student("620", "Ece", "Tan")["id"].get<std::int64_t>();
  const auto id = add_incident({student})[0];
  step(id, "savunma-istemi", {{"tarih", "2026-11-16"}});
  step(id, "savunma", {{"tarih", "2026-11-17"}, {"metin", "Özür dilerim."}});
  // Seated in advance, since the attendee lists below are sent straight to the route. All three
  // members are known by name to the checks on the vote.
  seat_board();  // Hasan Çelik (chair), Zeynep Arslan, Murat Er
  // Lays the vote over a decision that is otherwise in order, so that each refusal can only be
  // about the vote, the dissents or who attended.
  const auto decide = [&](const Json& attendees, const Json& vote) {
    Json decision = {{"vaka_id", id}, {"ceza_kodu", "kinama"}, {"gerekce", "Kaba davrandı."},
                     {"surum", get_case(id)["surum"]}};
    decision.update(vote);
    return call("POST", "/api/v1/kurul-toplantilari/",
                {{"tarih", "2026-11-18"}, {"katilanlar", attendees}, {"kararlar", {decision}}});
  };
  const Json all = {"Hasan Çelik", "Zeynep Arslan", "Murat Er"};
  const Json dissent = {{{"uye", "Murat Er"}, {"gerekce", "Öğrencinin ilk olayıdır; uyarı yeterdi."}}};
  // The vote and the dissents have to agree with each other and with the attendance. A majority
  // needs a dissent, unanimity rules one out, and each dissent needs a reason and a member who was
  // there. Half against is not a majority: of two people one dissent is already half, while the
  // same dissent among three is accepted further down. Dissents carry their own index in the field
  // name.
  const struct {
    const char* name;
    Json attendees;
    Json vote;
    const char* field;
    const char* message;
  } refused[] = {
      {"majority with no dissent", all, {{"oy", "oy_coklugu"}}, "kararlar[0].karsi_oylar",
       "Oy çokluğuyla alınan kararda karşı oy veren üye ve gerekçesi girilmeli."},
      {"unanimous with a dissent", all, {{"oy", "oy_birligi"}, {"karsi_oylar", dissent}}, "kararlar[0].oy",
       "Karşı oy varken karar oy birliğiyle alınmış olamaz."},
      {"a dissent with no reason", all, {{"oy", "oy_coklugu"}, {"karsi_oylar", {{{"uye", "Murat Er"}}}}},
       "kararlar[0].karsi_oylar[0].gerekce", "Karşı oyun gerekçesi yazılmalı."},
      {"a dissenter who was absent", {"Hasan Çelik", "Zeynep Arslan"}, {{"oy", "oy_coklugu"}, {"karsi_oylar", dissent}},
       "kararlar[0].karsi_oylar[0].uye", "Murat Er toplantıya katılmadı; karşı oy veremez."},
      {"half against", {"Hasan Çelik", "Murat Er"}, {{"oy", "oy_coklugu"}, {"karsi_oylar", dissent}},
       "kararlar[0].karsi_oylar", "Karşı oylar katılanların yarısına ulaşıyor; karar oy çokluğuyla alınmış olamaz."},
      {"an unknown vote", all, {{"oy", "coklukla"}}, "kararlar[0].oy", "Oy, oy birliği ya da oy çokluğu olmalı."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    const Reply reply = decide(c.attendees, c.vote);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body["fields"][c.field], c.message) << reply.body;
  }
  EXPECT_EQ(get_case(id)["karar"], nullptr);

  const Reply held = decide(all, {{"oy", "oy_coklugu"}, {"karsi_oylar", dissent}});
  ASSERT_EQ(held.status, 201) << held.body;
  const Json karar = get_case(id)["karar"];
  EXPECT_EQ(karar["oy"], "oy_coklugu");
  // The dissent reads back with its reason, from the case and from the answer of the meeting
  // alike.
  EXPECT_EQ(karar["karsi_oylar"], dissent);
  EXPECT_EQ(held.body["kararlar"][0]["karsi_oylar"], dissent);

  // With no vote sent and no dissent, the decision is unanimous.
  const auto other = add_student("621", "Ali", "Uz")["id"].get<std::int64_t>();
  const auto second = add_incident({other})[0];
  step(second, "savunma-istemi", {{"tarih", "2026-11-16"}});
  step(second, "savunma", {{"tarih", "2026-11-17"}, {"metin", "Özür dilerim."}});
  ASSERT_EQ(hold_meeting({{"tarih", "2026-11-18"}, {"katilanlar", all},
                          {"kararlar", {{{"vaka_id", second}, {"ceza_kodu", "kinama"}, {"gerekce", "Kaba davrandı."},
                                         {"surum", get_case(second)["surum"]}}}}})
                .status,
            201);
  EXPECT_EQ(get_case(second)["karar"]["oy"], "oy_birligi");
  EXPECT_EQ(get_case(second)["karar"]["karsi_oylar"], Json::array());
}

TEST_F(RecordsApi, FinalDecisionsInForceAwaitTheirEOkulMarkAndToplumHizmetiNeverDoes) {
  // Lists the cases that the overview of the year still expects to be entered in e-Okul. Called
  // before and after the mark, it shows that a marked case leaves the list.
  const auto pending_ids = [&] {
    std::vector<std::int64_t> ids;
    const Json overview = call("GET", "/api/v1/ozet/?yil=2026-2027").body;
    for (const Json& one : overview["eokul_bekleyenler"]) {
      ids.push_back(one["vaka_id"].get<std::int64_t>());
    }
    return ids;
  };
  // Notified 20.11.2026 (a Friday): the appeal deadline is 27.11, final on 28.11.
  const auto id = notified_case("630", "2026-11-20");
  // This helper moves the clock to the 25th, so today is put back to the 20th for the third case.
  // The three then stand for three outcomes: a sanction in force, one lifted on appeal, and
  // community service.
  const auto lifted = appealed_case("631");
  set_today("2026-11-20");
  const auto community = add_student("632", "Nur", "Ay")["id"].get<std::int64_t>();
  const auto service = add_incident({community}, "2026-11-20")[0];
  step(service, "savunma-istemi", {{"tarih", "2026-11-20"}});
  step(service, "savunma", {{"tarih", "2026-11-20"}, {"metin", "Kabul ediyorum."}});
  ASSERT_EQ(hold_meeting({{"tarih", "2026-11-20"}, {"katilanlar", {"Hasan Çelik", "Zeynep Arslan"}},
                          {"kararlar", {{{"vaka_id", service}, {"ceza_kodu", "toplum_hizmeti"},
                                         {"toplum_hizmeti", {{"faaliyet", "Bahçe düzenlemesi"}, {"yer", "Okul bahçesi"},
                                                             {"sure", "6 saat"}, {"izleyen_ogretmen", "Selin Yurt"}}},
                                         {"gerekce", "Kaba davrandı."}, {"surum", get_case(service)["surum"]}}}}})
                .status,
            201);
  step(service, "onay", {{"tarih", "2026-11-20"}});
  step(service, "bildirim", {{"tarih", "2026-11-20"}, {"yontem", "Elden"}, {"teslim_alan", "Veli"}});

  // The appeal period still runs on the 20th, so there is no final sanction to enter yet, and the
  // step is refused by the stage and not by the date.
  EXPECT_EQ(step(id, "eokul", {{"tarih", "2026-11-20"}}).status, 409);  // not final yet
  set_today("2026-11-25");
  ASSERT_EQ(step(lifted, "itiraz-sonucu", {{"tarih", "2026-11-25"}, {"sonuc", "kaldirildi"}}).status, 200);
  set_today("2026-12-01");
  EXPECT_EQ(get_case(id)["asama"], "kesinlesti");
  EXPECT_EQ(get_case(service)["asama"], "kesinlesti");
  // On 1 December all three cases are final, and only the kınama is waiting. The lifted sanction
  // leaves nothing to enter, and community service is not entered in e-Okul at all.
  EXPECT_EQ(pending_ids(), std::vector<std::int64_t>{id});

  // The mark may not be dated before the day the decision became final. The appeal period ended on
  // the 27th, so that is the 28th, one day after the date tried here.
  const Reply early = step(id, "eokul", {{"tarih", "2026-11-27"}});
  EXPECT_EQ(early.status, 400);
  EXPECT_EQ(early.body["fields"]["tarih"], "e-Okul kaydı, kararın kesinleştiği 28.11.2026 tarihinden önce olamaz.");
  EXPECT_EQ(step(id, "eokul", {{"tarih", "2026-12-02"}}).status, 400);  // after today
  const Reply marked = step(id, "eokul", {{"tarih", "2026-11-30"}});
  ASSERT_EQ(marked.status, 200) << marked.body;
  EXPECT_EQ(marked.body["karar"]["eokul_tarihi"], "2026-11-30");
  EXPECT_EQ(pending_ids(), std::vector<std::int64_t>{});
  // A second mark is refused and the message gives the date of the first, so the stored date
  // cannot be overwritten by repeating the step.
  const Reply again = step(id, "eokul", {{"tarih", "2026-12-01"}});
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.body["message"], "Bu karar 30.11.2026 tarihinde e-Okul'a işlendi olarak kayıtlı.");
  EXPECT_EQ(case_log(id)[0]["islem"], "eokul");

  const Reply service_mark = step(service, "eokul", {{"tarih", "2026-11-30"}});
  EXPECT_EQ(service_mark.status, 409);
  EXPECT_EQ(service_mark.body["message"], "Toplum hizmeti e-Okul'a işlenmez.");
  // The lifted case is final as well, but no sanction is in force in it that could be marked.
  EXPECT_EQ(step(lifted, "eokul", {{"tarih", "2026-11-30"}}).status, 409);
}

// Notified on Friday 20.11.2026, the decision is final on Saturday 28.11;
// its three days are school days from the day after.
TEST_F(RecordsApi, AFinalSuspensionShowsItsFirstAndLastSchoolDay) {
  // The three days are counted on school days, starting after Saturday the 28th. Without days of
  // the school's own they are 30 November, 1 December and 2 December. A ders yok day on the 1st is
  // passed over and the end moves to the 3rd, although such a day does count for appeal deadlines.
  // A day off on the 30th moves both ends by one.
  const struct {
    const char* name;
    Json school_days;
    const char* first;
    const char* last;
  } cases[] = {
      {"no days of the school's own", Json::array(), "2026-11-30", "2026-12-02"},
      {"a ders yok day inside",
       {{{"tarih", "2026-12-01"}, {"aciklama", "Ara tatil"}, {"tur", "ders_yok"}}}, "2026-11-30", "2026-12-03"},
      {"a tatil on the first day",
       {{{"tarih", "2026-11-30"}, {"aciklama", "Valilik kararı"}, {"tur", "tatil"}}}, "2026-12-01", "2026-12-03"},
  };
  int number = 640;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock goes back for each round, because the previous one left it on the 28th and the
    // steps of a new case are dated up to the 20th.
    set_today("2026-11-20");
    const auto id = decided_case(std::to_string(number++));
    ASSERT_EQ(step(id, "onay", {{"tarih", "2026-11-19"}}).status, 200);
    ASSERT_EQ(step(id, "bildirim", {{"tarih", "2026-11-20"}, {"yontem", "Elden"}, {"teslim_alan", "Veli"}}).status, 200);
    EXPECT_EQ(get_case(id)["karar"]["uzaklastirma_baslangic"], nullptr);  // not final: nothing served yet
    set_today("2026-11-28");
    // Saved only once the decision is final, and replacing the list of the round before. The days
    // are worked out from the calendar as it then stands, so the case shows them straight away.
    ASSERT_EQ(save_school_days(c.school_days).status, 200);
    const Json karar = get_case(id)["karar"];
    EXPECT_EQ(karar["uzaklastirma_baslangic"], c.first);
    EXPECT_EQ(karar["uzaklastirma_bitis"], c.last);
    const auto student = get_case(id)["ogrenci"]["id"].get<std::int64_t>();
    // The student's file repeats the dates of the case, lists the suspension as its latest entry,
    // and says nothing about attendance: that remark is for a final transfer and not for a
    // suspension of a few days.
    const Json file = call("GET", "/api/v1/ogrenciler/" + std::to_string(student) + "/dosya/").body;
    EXPECT_EQ(file["vakalar"][0]["uzaklastirma_baslangic"], c.first);
    EXPECT_EQ(file["vakalar"][0]["uzaklastirma_bitis"], c.last);
    EXPECT_EQ(file["kayitlar"].back()["tur"], "uzaklastirma");
    EXPECT_EQ(file["devam_durumu"], nullptr);
  }
}

TEST_F(RecordsApi, AFinalTransferSaysTheStudentDoesNotAttendUntilItIsDone) {
  set_today("2026-11-20");
  const auto student = add_student("650", "Onur", "Taş")["id"].get<std::int64_t>();
  // The behaviour is of the third level, the one for which a transfer is the sanction called for,
  // so the decision needs no ground for being lighter.
  const auto id = add_incident({student}, "2026-11-16", "164-3-ç")[0];
  step(id, "savunma-istemi", {{"tarih", "2026-11-16"}});
  step(id, "savunma", {{"tarih", "2026-11-17"}, {"metin", "Almadım."}});
  ASSERT_EQ(hold_meeting({{"tarih", "2026-11-18"}, {"katilanlar", {"Hasan Çelik", "Zeynep Arslan"}},
                          {"kararlar", {{{"vaka_id", id}, {"ceza_kodu", "okul_degistirme"}, {"gerekce", "Hırsızlık."},
                                         {"surum", get_case(id)["surum"]}}}}})
                .status,
            201);
  ASSERT_EQ(step(id, "onay", {{"tarih", "2026-11-19"}}).status, 200);
  ASSERT_EQ(step(id, "bildirim", {{"tarih", "2026-11-20"}, {"yontem", "Elden"}, {"teslim_alan", "Veli"}}).status, 200);
  const std::string file_path = "/api/v1/ogrenciler/" + std::to_string(student) + "/dosya/";
  EXPECT_EQ(call("GET", file_path).body["devam_durumu"], nullptr);  // an appeal may still lift it
  // The period after the notification of the 20th ended on the 27th, so by the 30th the transfer
  // is final and the file tells that the student stays away until it has been carried out.
  set_today("2026-11-30");
  EXPECT_EQ(call("GET", file_path).body["devam_durumu"],
            "Okul değiştirme cezası kesinleşti; öğrenci nakli yapılıncaya kadar okula devam etmez.");
}

TEST_F(RecordsApi, ToplumHizmetiIsItsOwnOutcomeInKinamasPlace) {
  const auto student = add_student("802", "Berk", "Ay")["id"].get<std::int64_t>();
  const auto id = add_incident({student})[0];
  step(id, "savunma-istemi", {{"tarih", "2026-11-16"}});
  step(id, "savunma", {{"tarih", "2026-11-17"}, {"metin", "Özür dilerim."}});
  const Json service = {{"faaliyet", "Okul kütüphanesinin düzenlenmesi"}, {"yer", "Okul kütüphanesi"},
                        {"sure", "10 saat"}, {"izleyen_ogretmen", "Selin Yurt"}};
  // A copy with one of the four details left blank. It is refused under the name of that detail,
  // while missing or malformed details as a whole are refused under toplum_hizmeti itself.
  Json blank_activity = service;
  blank_activity["faaliyet"] = "";
  const auto decide = [&](const Json& values) {
    Json decision = {{"vaka_id", id}, {"gerekce", "Kaba davrandı."}, {"surum", get_case(id)["surum"]}};
    decision.update(values);
    return hold_meeting(
                {{"tarih", "2026-11-18"}, {"katilanlar", {"Hasan Çelik", "Zeynep Arslan"}}, {"kararlar", {decision}}});
  };
  // Community service is a sanction of its own, so it can stand neither beside kınama nor beside a
  // decision without a sanction, and choosing it requires all its details. The value true, which
  // says only that there is some, is not enough.
  struct Refused {
    Json values;
    const char* field;
    const char* message;
  } refused[] = {
      {{{"ceza_kodu", "kinama"}, {"toplum_hizmeti", service}}, "kararlar[0].toplum_hizmeti",
       "Toplum hizmeti bir cezanın yanında verilmez, kınamanın yerine verilir: ceza olarak toplum hizmetini seçin."},
      {{{"ceza_kodu", "toplum_hizmeti"}}, "kararlar[0].toplum_hizmeti",
       "Toplum hizmetinin faaliyeti, yeri, süresi ve izleyen öğretmeni girilmeli."},
      {{{"ceza_kodu", "toplum_hizmeti"}, {"toplum_hizmeti", true}}, "kararlar[0].toplum_hizmeti",
       "Toplum hizmeti; faaliyet, yer, süre ve izleyen öğretmenle girilir."},
      {{{"ceza_kodu", "toplum_hizmeti"}, {"toplum_hizmeti", blank_activity}}, "kararlar[0].toplum_hizmeti.faaliyet",
       "Bu alan boş bırakılamaz."},
      {{{"ceza_kodu", nullptr}, {"toplum_hizmeti", service}}, "kararlar[0].toplum_hizmeti",
       "Cezasız kararda toplum hizmeti olmaz."},
  };
  for (const auto& r : refused) {
    const Reply reply = decide(r.values);
    EXPECT_EQ(reply.status, 400) << r.values;
    EXPECT_EQ(reply.body["fields"][r.field], r.message) << r.values << reply.body;
  }
  // The decision that follows needs the case still undecided, and the test stops here if one of
  // the refusals wrote something.
  ASSERT_EQ(get_case(id)["karar"], nullptr);

  const Reply given = decide({{"ceza_kodu", "toplum_hizmeti"}, {"toplum_hizmeti", service}});
  ASSERT_EQ(given.status, 201) << given.body;
  const Json decided = get_case(id);
  EXPECT_EQ(decided["karar"]["ceza_kodu"], "toplum_hizmeti");
  EXPECT_EQ(decided["karar"]["ceza_adi"], "Toplum hizmeti");
  EXPECT_EQ(decided["karar"]["toplum_hizmeti"], service);
  // Approved by the principal and appealed to the district board, as kınama.
  EXPECT_EQ(decided["karar"]["onaylayan"], "Okul müdürü");
  EXPECT_EQ(decided["karar"]["itiraz_merci"], "İlçe öğrenci disiplin kurulu");
  EXPECT_EQ(decided["asama"], "onay_bekleniyor");
  ASSERT_EQ(step(id, "onay", {{"tarih", "2026-11-19"}}).status, 200);
  const Reply notified = step(id, "bildirim", {{"tarih", "2026-11-20"}, {"yontem", "Elden"}, {"teslim_alan", "Veli"}});
  ASSERT_EQ(notified.status, 200) << notified.body;
  // The period is the ordinary one: notified on Friday the 20th, five business days end on the
  // 27th.
  EXPECT_EQ(notified.body["bildirim"]["itiraz_son_gun"], "2026-11-27");
  EXPECT_EQ(notified.body["yururlukteki_ceza"]["ad"], "Toplum hizmeti");

  // The file and the overview never call it kınama; its details are sealed.
  const std::string file = call("GET", "/api/v1/ogrenciler/" + std::to_string(student) + "/dosya/").body.dump();
  EXPECT_NE(file.find("Toplum hizmeti"), std::string::npos);
  // Looks through the whole answer as text, so the word would be found in whichever member it
  // appeared. The check above for the right name proves that the answer does hold the case.
  EXPECT_EQ(file.find("Kınama"), std::string::npos);
  EXPECT_EQ(call("GET", "/api/v1/ozet/?yil=2026-2027").body.dump().find("Kınama"), std::string::npos);
  std::string bytes = testsupport::read_file(data / "db.sqlite3");
  // SQLite writes recent changes to the -wal file first, so the main file alone could lack the
  // rows in question and the search for clear text would prove nothing.
  if (fs::exists(data / "db.sqlite3-wal")) bytes += testsupport::read_file(data / "db.sqlite3-wal");
  for (const char* secret : {"kütüphanesinin", "Selin Yurt"}) EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
}

// A database written before toplum hizmeti became an outcome of its own.
class RecordsApiBeforeToplumHizmeti : public RecordsApi {
 protected:
  // Runs after the backend was copied and before its migrations are applied, so moving the file
  // away is enough to make the database start without that change. The file is moved within the
  // test's own copy, and the shipped backend is left as it is.
  void before_migrations() override {
    fs::create_directories(held);
    for (const auto& entry : fs::directory_iterator(backend / "migrations")) {
      // Only the toplum hizmeti migration waits; the later ones are the
      // schema the routes of this build read.
      if (entry.path().filename().string().starts_with("0008")) fs::rename(entry.path(), held / entry.path().filename());
    }
  }
  // Puts the held migration back and runs the migrations again. It is then applied after others
  // with higher numbers, so it has to work on a database that already has their changes, and those
  // already applied must be skipped.
  void upgrade() {
    for (const auto& entry : fs::directory_iterator(held)) {
      fs::rename(entry.path(), backend / "migrations" / entry.path().filename());
    }
    desktop::run_migrations();
  }
  fs::path held = dir / "held";
};

TEST_F(RecordsApiBeforeToplumHizmeti, KinamaWithTheOldFlagBecomesToplumHizmetiAndEachIsLogged) {
  const auto one = add_student("803", "Can", "Er")["id"].get<std::int64_t>();
  const auto two = add_student("804", "Ece", "Er")["id"].get<std::int64_t>();
  const auto cases = add_incident({one, two});
  {
    // The rows are written directly, since the routes no longer produce the old form. The two
    // decisions differ in community_service alone, 1 for the first case and 0 for the second, so a
    // difference after the upgrade can only come from that flag. The connection is closed by the
    // end of the block, before the upgrade changes the schema.
    framework::Connection raw(data / "db.sqlite3");
    raw.execute("UPDATE cases SET stage = 'onay_bekleniyor', defence_requested_on = '2026-11-16', "
                "defence_on = '2026-11-17'");
    // The columns whose names end in _enc hold sealed text, so the test seals its values the way
    // the application does; clear text there could not be read back after the upgrade.
    raw.execute("INSERT INTO board_meetings (id, held_on, attendees_enc) VALUES (1, '2026-11-18', '" +
                records::seal(std::string("[\"Hasan Çelik\"]")) + "')");
    const std::string reason = records::seal(std::string("Kaba davrandı."));
    raw.execute("INSERT INTO decisions (case_id, meeting_id, decided_on, sanction_code, community_service, reason_enc, "
                "approver, appeal_body) VALUES (" + std::to_string(cases[0]) + ", 1, '2026-11-18', 'kinama', 1, '" +
                reason + "', 'Okul müdürü', 'İlçe öğrenci disiplin kurulu'), (" + std::to_string(cases[1]) +
                ", 1, '2026-11-18', 'kinama', 0, '" + reason + "', 'Okul müdürü', 'İlçe öğrenci disiplin kurulu')");
  }
  upgrade();

  const Json converted = get_case(cases[0]);
  EXPECT_EQ(converted["karar"]["ceza_kodu"], "toplum_hizmeti");
  EXPECT_EQ(converted["karar"]["ceza_adi"], "Toplum hizmeti");
  // The old flag never said what the service was, so the upgrade leaves the four details empty
  // instead of inventing them.
  EXPECT_EQ(converted["karar"]["toplum_hizmeti"],
            Json({{"faaliyet", nullptr}, {"yer", nullptr}, {"sure", nullptr}, {"izleyen_ogretmen", nullptr}}));
  EXPECT_EQ(case_log(cases[0])[0]["islem"], "toplum_hizmeti_ayrildi");
  const Json kept = get_case(cases[1]);
  EXPECT_EQ(kept["karar"]["ceza_kodu"], "kinama");
  // The other decision stays a kınama, and its log has no entry from the upgrade: a row that did
  // not change is not reported as changed.
  EXPECT_EQ(kept["karar"]["toplum_hizmeti"], nullptr);
  for (const Json& entry : case_log(cases[1])) EXPECT_NE(entry["islem"], "toplum_hizmeti_ayrildi");

  // The school fills the details in later; a spelling fix elsewhere does not wait for them.
  const Reply fixed = step(cases[0], "duzeltme", {{"alan", "karar"}, {"neden", "Yazım hatası."},
                                                  {"degerler", {{"gerekce", "Kaba davrandı!"}}}});
  // A new decision without the details would be refused, but here only the reason is corrected.
  // Requiring the empty details as well would block each correction of an upgraded case.
  EXPECT_EQ(fixed.status, 200) << fixed.body;
}

TEST_F(RecordsApi, NotificationStartsFiveBusinessDaysAndAnOpenAppealIsNeverFinal) {
  const auto id = decided_case("901");
  // Refused because of the stage: the decision has not been approved yet. The same step succeeds
  // right after the approval.
  EXPECT_EQ(step(id, "bildirim", {{"tarih", "2026-11-19"}, {"yontem", "Elden"}, {"teslim_alan", "Veli"}}).status, 409);
  ASSERT_EQ(step(id, "onay", {{"tarih", "2026-11-19"}}).status, 200);
  const Reply notified =
      step(id, "bildirim", {{"tarih", "2026-11-20"}, {"yontem", "Elden"}, {"teslim_alan", "Fatma Aydın"}});
  ASSERT_EQ(notified.status, 200) << notified.body;
  EXPECT_EQ(notified.body["asama"], "itiraz_suresi");
  EXPECT_EQ(notified.body["bildirim"]["itiraz_son_gun"], "2026-11-27");
  // Today is the day of the notification, so all five days are still ahead: the 23rd to the 27th.
  EXPECT_EQ(notified.body["bildirim"]["kalan_is_gunu"], 5);

  const Reply appealed = step(id, "itiraz", {{"tarih", "2026-11-23"}, {"yapan", "veli"}});
  EXPECT_EQ(appealed.status, 400);  // after today
  set_today("2026-11-25");
  ASSERT_EQ(step(id, "itiraz", {{"tarih", "2026-11-24"}, {"yapan", "veli"}}).status, 200);
  // The 27th has long passed, and a case without an appeal would be final by now. The open appeal
  // suspends that, and the case has no date of finality until the result is entered.
  set_today("2026-12-15");  // long past the deadline: the open appeal keeps the case open
  EXPECT_EQ(get_case(id)["asama"], "itiraz_incelemede");
  EXPECT_EQ(get_case(id)["kesinlesme_tarihi"], nullptr);

  const Reply decided = step(id, "itiraz-sonucu", {{"tarih", "2026-12-10"}, {"sonuc", "onaylandi"}, {"aciklama", ""}});
  ASSERT_EQ(decided.status, 200) << decided.body;
  EXPECT_EQ(decided.body["asama"], "kesinlesti");
  // With an appeal the decision becomes final on the date of its result, not on the day after the
  // appeal period and not on the day of entry.
  EXPECT_EQ(decided.body["kesinlesme_tarihi"], "2026-12-10");
}

TEST_F(RecordsApi, ADeadlineWithoutAppealMakesTheDecisionFinalAndItIsRecorded) {
  const auto id = decided_case("902");
  step(id, "onay", {{"tarih", "2026-11-19"}});
  step(id, "bildirim", {{"tarih", "2026-11-20"}, {"yontem", "Posta"}, {"teslim_alan", "Fatma Aydın"}});
  // On the last day the case is still open and the remaining days read 0, so 0 means that an
  // appeal is possible today and no longer tomorrow.
  set_today("2026-11-27");
  EXPECT_EQ(get_case(id)["asama"], "itiraz_suresi");  // the last day still counts
  EXPECT_EQ(get_case(id)["bildirim"]["kalan_is_gunu"], 0);
  // Nobody looked at the case over the weekend. It is found final on Monday the 30th, but dated
  // the 28th, the day after the period ended, so the date does not depend on when the case was
  // read. The log has an entry for the change although no user made one.
  set_today("2026-11-30");
  const Json settled = get_case(id);
  EXPECT_EQ(settled["asama"], "kesinlesti");
  EXPECT_EQ(settled["kesinlesme_tarihi"], "2026-11-28");
  const Json log = call("GET", "/api/v1/degisiklikler/?tablo=vaka&kayit_id=" + std::to_string(id)).body;
  EXPECT_EQ(log["degisiklikler"][0]["islem"], "kesinlesti");
}

TEST_F(RecordsApi, TheAppealsOwnDateDecidesWhetherItIsOnTime) {
  const auto id = notified_case("905", "2026-11-20");  // deadline 27.11.2026
  set_today("2026-12-02");
  ASSERT_EQ(get_case(id)["asama"], "kesinlesti");
  ASSERT_EQ(get_case(id)["kesinlesme_tarihi"], "2026-11-28");

  // Four dates for an appeal entered on 2 December. The first two lie after the last day, one of
  // them by a single day; the third is in the future and the fourth before the notification. Each
  // gets the message of the rule it breaks, and the case stays final after all of them.
  struct Refused {
    const char* date;
    const char* message;
  } refused[] = {
      {"2026-11-30", "İtiraz süresi 27.11.2026 tarihinde doldu; 30.11.2026 tarihli itiraz süresinde yapılmamış."},
      {"2026-11-28", "İtiraz süresi 27.11.2026 tarihinde doldu; 28.11.2026 tarihli itiraz süresinde yapılmamış."},
      {"2026-12-03", "Tarih bugünden sonra olamaz."},
      {"2026-11-19", "İtiraz tarihi (19.11.2026), bildirim tarihinden (20.11.2026) önce olamaz."},
  };
  for (const auto& r : refused) {
    const Reply reply = step(id, "itiraz", {{"tarih", r.date}, {"yapan", "veli"}});
    EXPECT_EQ(reply.status, 400) << r.date;
    EXPECT_EQ(reply.body["fields"]["tarih"], r.message) << r.date;
  }
  EXPECT_EQ(get_case(id)["asama"], "kesinlesti");

  // Dated on the last day, entered five days later: recorded, and the case
  // goes back to review with the change logged.
  const Reply late_entered = step(id, "itiraz", {{"tarih", "2026-11-27"}, {"yapan", "veli"}});
  ASSERT_EQ(late_entered.status, 200) << late_entered.body;
  EXPECT_EQ(late_entered.body["asama"], "itiraz_incelemede");
  // The appeal was made in time and only entered late, so it takes back a finality that had
  // already been recorded. The log lists the removed date and the new stage along with the
  // appeal's own fields, and its reason says why a final case was opened again.
  EXPECT_EQ(late_entered.body["kesinlesme_tarihi"], nullptr);
  EXPECT_EQ(late_entered.body["itiraz"]["tarih"], "2026-11-27");
  const Json log = case_log(id)[0];
  EXPECT_EQ(log["islem"], "itiraz");
  EXPECT_EQ(log["alanlar"], Json({"itiraz.tarih", "itiraz.yapan", "asama", "kesinlesme_tarihi"}));
  EXPECT_EQ(log["neden"],
            "Süresi içinde, 27.11.2026 tarihinde yapılmış itiraz karar kesinleştikten sonra girildi; kesinleşme "
            "kaldırıldı, vaka itiraz incelemesine döndü.");
  // It stays under review however long the result takes.
  set_today("2027-01-15");
  EXPECT_EQ(get_case(id)["asama"], "itiraz_incelemede");
  // A second appeal is not a step of this case.
  EXPECT_EQ(step(id, "itiraz", {{"tarih", "2026-11-26"}, {"yapan", "veli"}}).status, 409);
}

// Notified 20.11.2026, appeal deadline 27.11.2026; each row appeals on
// 24.11.2026 in the name of `by`, the student born on `born` (null: unknown).
TEST_F(RecordsApi, OnlyThePrincipalTheParentOrAStudentOf18MayAppeal) {
  // The age is taken on the date of the appeal, 24.11.2026, and not on the day of entry, the 25th.
  // Born on 24.11.2008 a student is 18 on that very day and may appeal. Born one day later the
  // student turns 18 on the day of entry, and the appeal is still refused. Without a birth date
  // the age cannot be known, so the date is asked for. It matters only for the student's own
  // appeal.
  struct Case {
    const char* number;
    const char* by;
    Json born;
    const char* refusal;  // null: recorded
  } cases[] = {
      {"930", "mudur", nullptr, nullptr},
      {"931", "veli", "2010-03-01", nullptr},
      {"932", "ogrenci", "2008-11-24", nullptr},  // 18 on the appeal's very day
      {"933", "ogrenci", "2008-11-25",
       "Öğrenci itiraz tarihinde (24.11.2026) 18 yaşını doldurmamış (25.11.2026 tarihinde dolduruyor); itirazı veli "
       "ya da okul müdürü yapabilir."},
      {"934", "ogrenci", nullptr,
       "Öğrencinin kendi itirazı için doğum tarihi gerekir; önce öğrencinin kaydına doğum tarihini girin."},
      {"936", "ogretmen", nullptr, "İtirazı okul müdürü, veli ya da 18 yaşını doldurmuş öğrenci yapabilir."},
  };
  // Each row gets a student and a case of its own, because an accepted appeal would block the
  // next. The clock is set back to the 20th first, since the round before left it on the 25th.
  for (const auto& c : cases) {
    set_today("2026-11-20");
    const Reply student = call("POST", "/api/v1/ogrenciler/",
                               {{"ogrenci_no", c.number}, {"ad", "Ali"}, {"soyad", "Can"}, {"sinif", "12-A"},
                                {"dogum_tarihi", c.born}});
    ASSERT_EQ(student.status, 201) << student.body;
    const auto id = add_incident({student.body["id"].get<std::int64_t>()}, "2026-11-16")[0];
    step(id, "savunma-istemi", {{"tarih", "2026-11-16"}});
    step(id, "savunma", {{"tarih", "2026-11-17"}, {"metin", "Kabul."}});
    hold_meeting(
         {{"tarih", "2026-11-18"}, {"katilanlar", {"Hasan Çelik", "Zeynep Arslan"}},
          {"kararlar", {{{"vaka_id", id}, {"ceza_kodu", "kinama"}, {"gerekce", "g"}, {"surum", get_case(id)["surum"]}}}}});
    step(id, "onay", {{"tarih", "2026-11-19"}});
    ASSERT_EQ(step(id, "bildirim", {{"tarih", "2026-11-20"}, {"yontem", "Elden"}, {"teslim_alan", "Veli"}}).status, 200);
    set_today("2026-11-25");
    const Reply reply = step(id, "itiraz", {{"tarih", "2026-11-24"}, {"yapan", c.by}});
    if (c.refusal) {
      EXPECT_EQ(reply.status, 400) << c.number;
      EXPECT_EQ(reply.body["fields"]["yapan"], c.refusal) << c.number;
      // A refused appeal leaves the period running, so one by someone entitled could still follow.
      EXPECT_EQ(get_case(id)["asama"], "itiraz_suresi") << c.number;
    } else {
      EXPECT_EQ(reply.status, 200) << c.number << reply.body;
      EXPECT_EQ(reply.body["itiraz"]["yapan"], c.by) << c.number;
    }
  }
}

TEST_F(RecordsApi, TheSchoolForwardsAnAppealWithinFiveBusinessDaysOfItsOwnDate) {
  // Dated 27.11.2026 (the last day), entered on 02.12.2026 after the case had
  // become final: the forwarding still counts from the 27th.
  const auto id = notified_case("940", "2026-11-20");
  set_today("2026-12-02");
  const Reply appealed = step(id, "itiraz", {{"tarih", "2026-11-27"}, {"yapan", "veli"}});
  ASSERT_EQ(appealed.status, 200) << appealed.body;
  // No holiday falls into this stretch, so both lists are empty. From Friday the 27th the days are
  // 30 November and 1 to 4 December. The next line pins the result, which keeps the helper itself
  // from being wrong unnoticed.
  const std::string due = testsupport::counted_by_hand("2026-11-27", 5, {}, {});
  EXPECT_EQ(due, "2026-12-04");
  EXPECT_EQ(appealed.body["itiraz"]["iletim"], Json({{"son_gun", due}, {"tarih", nullptr}, {"gorus", nullptr}}));

  // Listed among the coming deadlines until done, and still once overdue.
  const auto listed = [&] {
    // Picks the entry by case and kind, as the list may hold deadlines of other kinds. A missing
    // entry is returned as null, which the last check below uses to show that the deadline has
    // gone.
    const Json summary = call("GET", "/api/v1/ozet/?yil=2026-2027").body;
    for (const Json& entry : summary["yaklasan_sureler"]) {
      if (entry["vaka_id"] == id && entry["tur"] == "itiraz_iletimi") return entry;
    }
    return Json(nullptr);
  };
  EXPECT_EQ(listed()["son_gun"], due);
  // Today is Wednesday the 2nd, so the 3rd and the 4th remain.
  EXPECT_EQ(listed()["kalan_is_gunu"], 2);
  // Two business days past the deadline. An overdue duty stays on the list until it is done,
  // instead of vanishing on the day when it matters most.
  set_today("2026-12-08");
  EXPECT_EQ(listed()["son_gun"], due);

  const Reply early = step(id, "itiraz-iletimi", {{"tarih", "2026-11-26"}, {"gorus", "Karar yerindedir."}});
  EXPECT_EQ(early.status, 400);
  EXPECT_EQ(early.body["fields"]["tarih"],
            "İtirazın iletilmesi tarihi (26.11.2026), itiraz tarihinden (27.11.2026) önce olamaz.");
  const Reply forwarded = step(id, "itiraz-iletimi", {{"tarih", "2026-12-03"}, {"gorus", "Karar yerindedir."}});
  ASSERT_EQ(forwarded.status, 200) << forwarded.body;
  EXPECT_EQ(forwarded.body["itiraz"]["iletim"]["tarih"], "2026-12-03");
  // Once the appeal has been forwarded its entry goes, and the step cannot be taken a second time.
  EXPECT_EQ(listed(), nullptr);
  EXPECT_EQ(step(id, "itiraz-iletimi", {{"tarih", "2026-12-04"}, {"gorus", "Tekrar."}}).status, 409);
  // The appeal body cannot decide before the school forwarded the appeal.
  const Reply result = step(id, "itiraz-sonucu", {{"tarih", "2026-12-02"}, {"sonuc", "onaylandi"}, {"aciklama", ""}});
  EXPECT_EQ(result.body["fields"]["tarih"],
            "İtiraz sonucu tarihi (02.12.2026), itirazın iletilmesi tarihinden (03.12.2026) önce olamaz.");
}

TEST_F(RecordsApi, AnAppealResultSetsTheSanctionInForceAndTheBoardsDecisionStays) {
  // Keeps two things apart: what the board decided and what is in force after the appeal. The rows
  // cover a decision upheld, one lifted, one shortened to a single day and one replaced by a
  // milder sanction. Where a row names no appeal body, the one from the catalogue stands in the
  // outcome; where it names one, that name is used.
  struct Case {
    const char* number;
    Json result;
    Json in_force;        // {"kod","ad","gun"} or null
    const char* outcome;  // the file's line for the result
  } cases[] = {
      {"920", {{"sonuc", "onaylandi"}},
       {{"kod", "kisa_sureli_uzaklastirma"}, {"ad", "Okuldan kısa süreli uzaklaştırma"}, {"gun", 3}},
       "Karar onaylandı (İlçe öğrenci disiplin kurulu)"},
      {"921", {{"sonuc", "kaldirildi"}, {"karar_sayisi", "2026/14"}}, nullptr,
       "Ceza kaldırıldı (İlçe öğrenci disiplin kurulu, sayı 2026/14)"},
      {"922",
       {{"sonuc", "degistirildi"}, {"merci", "Çankaya İlçe Öğrenci Disiplin Kurulu"}, {"karar_sayisi", "2026/15"},
        {"yeni_ceza_kodu", "kisa_sureli_uzaklastirma"}, {"yeni_gun", 1}, {"aciklama", "Süre fazla bulundu."}},
       {{"kod", "kisa_sureli_uzaklastirma"}, {"ad", "Okuldan kısa süreli uzaklaştırma"}, {"gun", 1}},
       "Ceza değiştirildi: Okuldan kısa süreli uzaklaştırma (1 gün) (Çankaya İlçe Öğrenci Disiplin Kurulu, sayı "
       "2026/15)"},
      {"923",
       {{"sonuc", "degistirildi"}, {"karar_sayisi", "2026/16"}, {"yeni_ceza_kodu", "kinama"},
        {"aciklama", "Kınama yeterli görüldü."}},
       {{"kod", "kinama"}, {"ad", "Kınama"}, {"gun", nullptr}},
       "Ceza değiştirildi: Kınama (İlçe öğrenci disiplin kurulu, sayı 2026/16)"},
  };
  for (const auto& c : cases) {
    // appealed_case leaves the clock on the 25th, so each round sets it back to the day from which
    // the helper starts.
    set_today("2026-11-20");
    const auto id = appealed_case(c.number);
    Json body = c.result;
    body["tarih"] = "2026-11-25";
    const Reply decided = step(id, "itiraz-sonucu", body);
    ASSERT_EQ(decided.status, 200) << c.number << decided.body;
    EXPECT_EQ(decided.body["asama"], "kesinlesti") << c.number;
    EXPECT_EQ(decided.body["yururlukteki_ceza"], c.in_force) << c.number;
    // The board's decision is kept as it was made.
    EXPECT_EQ(decided.body["karar"]["ceza_kodu"], "kisa_sureli_uzaklastirma") << c.number;
    EXPECT_EQ(decided.body["karar"]["gun"], 3) << c.number;

    const auto student = decided.body["ogrenci"]["id"].get<std::int64_t>();
    const Json file = call("GET", "/api/v1/ogrenciler/" + std::to_string(student) + "/dosya/").body;
    // The file shows the sanction in force, which is null after it was lifted, and keeps the
    // board's own sanction beside it in kurul_cezasi, the same in each row.
    EXPECT_EQ(file["vakalar"][0]["ceza_kodu"], c.in_force.is_null() ? Json(nullptr) : c.in_force["kod"]) << c.number;
    EXPECT_EQ(file["vakalar"][0]["kurul_cezasi"], "Okuldan kısa süreli uzaklaştırma (3 gün)") << c.number;
    std::map<std::string, std::string> detail;
    // Keyed by the kind of entry. A later entry of the same kind would replace an earlier one,
    // which does no harm here as only one decision and one result are looked at.
    for (const auto& entry : file["kayitlar"]) detail[entry["tur"]] = entry["ayrinti"];
    EXPECT_EQ(detail["karar"], "Okuldan kısa süreli uzaklaştırma (3 gün)") << c.number;
    EXPECT_EQ(detail["itiraz_sonucu"], c.outcome) << c.number;
  }
  // The database is new for this test, so the first case made, the one of student 920, has id 1.
  // Its result named no body.
  EXPECT_EQ(get_case(1)["itiraz"]["merci"], "İlçe öğrenci disiplin kurulu");  // the body named by the catalogue
  // The overview counts by what is in force: the two suspensions are the one upheld and the one
  // shortened, the kınama is the one that replaced a suspension, and the lifted case is not
  // counted at all.
  const Json summary = call("GET", "/api/v1/ozet/?yil=2026-2027").body;
  EXPECT_EQ(summary["yururlukteki_cezalar"],
            Json::parse(R"([{"ceza":"Kınama","sayi":1},{"ceza":"Okuldan kısa süreli uzaklaştırma","sayi":2}])"));
}

TEST_F(RecordsApi, AChangedSanctionNeedsTheBodysDecisionAndIsNeverHeavier) {
  const auto id = appealed_case("930");
  // The board gave three days of suspension, and a changed sanction must be milder than that. A
  // transfer is heavier in kind and five days are heavier in length, so both are refused alike;
  // three days are no change and get a message of their own. A new sanction also needs the
  // decision's number, takes days only if it is a suspension, and has no place in a result that
  // upholds the decision.
  struct Refused {
    Json body;
    const char* field;
    const char* message;
  } refused[] = {
      {{{"sonuc", "degistirildi"}, {"yeni_ceza_kodu", "kinama"}, {"aciklama", "x"}}, "karar_sayisi",
       "Bu alan boş bırakılamaz."},
      {{{"sonuc", "degistirildi"}, {"karar_sayisi", "7"}, {"aciklama", "x"}}, "yeni_ceza_kodu",
       "Bu alan boş bırakılamaz."},
      {{{"sonuc", "degistirildi"}, {"karar_sayisi", "7"}, {"aciklama", "x"}, {"yeni_ceza_kodu", "okul_degistirme"}},
       "yeni_ceza_kodu", "İtiraz üzerine ceza ağırlaştırılamaz; kurulun cezasından hafif olmalı."},
      {{{"sonuc", "degistirildi"}, {"karar_sayisi", "7"}, {"aciklama", "x"},
        {"yeni_ceza_kodu", "kisa_sureli_uzaklastirma"}, {"yeni_gun", 5}},
       "yeni_ceza_kodu", "İtiraz üzerine ceza ağırlaştırılamaz; kurulun cezasından hafif olmalı."},
      {{{"sonuc", "degistirildi"}, {"karar_sayisi", "7"}, {"aciklama", "x"},
        {"yeni_ceza_kodu", "kisa_sureli_uzaklastirma"}, {"yeni_gun", 3}},
       "yeni_ceza_kodu", "Değiştirilen ceza, kurulun cezasından farklı olmalı."},
      {{{"sonuc", "degistirildi"}, {"karar_sayisi", "7"}, {"aciklama", "x"}, {"yeni_ceza_kodu", "kinama"},
        {"yeni_gun", 2}},
       "yeni_gun", "Kınama cezasında gün olmaz."},
      {{{"sonuc", "onaylandi"}, {"yeni_ceza_kodu", "kinama"}}, "yeni_ceza_kodu",
       "Yeni ceza yalnızca \"değiştirildi\" sonucunda girilir."},
  };
  for (const auto& r : refused) {
    Json body = r.body;
    body["tarih"] = "2026-11-25";
    const Reply reply = step(id, "itiraz-sonucu", body);
    EXPECT_EQ(reply.status, 400) << body;
    EXPECT_EQ(reply.body["fields"][r.field], r.message) << body;
  }
  // After all the refusals the appeal is still open and the three days are still in force.
  const Json unchanged = get_case(id);
  EXPECT_EQ(unchanged["asama"], "itiraz_incelemede");
  EXPECT_EQ(unchanged["yururlukteki_ceza"]["gun"], 3);
}

TEST_F(RecordsApi, ACorrectionsBadValueIsRefusedUnderTheNameTheRequestGaveIt) {
  const auto id = decided_case("904");
  EXPECT_EQ(step(id, "onay", {{"tarih", "2026-11-19"}}).status, 200);
  EXPECT_EQ(step(id, "bildirim", {{"tarih", "2026-11-19"}, {"yontem", "Elden"}, {"teslim_alan", "Veli"}}).status, 200);
  // The third member is the one field that must be refused. The values are bad in different ways:
  // a date after today, a blank text, text in place of the details, too many days, and a date in
  // another notation. Each is a value that the original step would refuse as well.
  const struct {
    const char* field;
    Json values;
    const char* refused;
  } cases[] = {
      {"karar", {{"tarih", "2026-11-21"}}, "degerler.tarih"},
      {"karar", {{"gerekce", " "}}, "degerler.gerekce"},
      {"karar", {{"toplum_hizmeti", "evet"}}, "degerler.toplum_hizmeti"},
      {"karar", {{"gun", 9}}, "degerler.gun"},
      {"bildirim", {{"yontem", ""}}, "degerler.yontem"},
      {"bildirim", {{"tarih", "19.11.2026"}}, "degerler.tarih"},
  };
  for (const auto& c : cases) {
    const Reply reply = step(id, "duzeltme", {{"alan", c.field}, {"degerler", c.values}, {"neden", "Yanlış yazılmış."}});
    EXPECT_EQ(reply.status, 400) << c.values;
    std::set<std::string> refused;
    // Collects the names of all refused fields and compares them as a set, so an additional
    // complaint, for instance one under the name without degerler, fails the test too.
    for (const auto& [name, message] : reply.body["fields"].items()) refused.insert(name);
    EXPECT_EQ(refused, std::set<std::string>{c.refused}) << c.values;
  }
}

TEST_F(RecordsApi, CorrectionsKeepTheOldValueAndReasonAndNothingIsDeleted) {
  const auto id = decided_case("903");
  // Changes the days alone, while the decision waits for approval. Only the values to be changed
  // are sent; the rest of the decision stays. The record of the correction holds the old value
  // beside the new one, with the reason.
  const Reply corrected = step(id, "duzeltme", {{"alan", "karar"}, {"degerler", {{"gun", 2}}},
                                                {"neden", "Gün sayısı yanlış yazılmış."}});
  ASSERT_EQ(corrected.status, 200) << corrected.body;
  EXPECT_EQ(corrected.body["karar"]["gun"], 2);
  ASSERT_EQ(corrected.body["duzeltmeler"].size(), 1u);
  EXPECT_EQ(corrected.body["duzeltmeler"][0]["eski"]["gun"], 3);
  EXPECT_EQ(corrected.body["duzeltmeler"][0]["yeni"]["gun"], 2);
  EXPECT_EQ(corrected.body["duzeltmeler"][0]["neden"], "Gün sayısı yanlış yazılmış.");
  // There is nothing to correct yet, as the case has not been notified. That is a matter of the
  // stage, hence 409, although the date sent would be valid.
  EXPECT_EQ(step(id, "duzeltme", {{"alan", "bildirim"}, {"degerler", {{"tarih", "2026-11-20"}}}, {"neden", "x"}}).status,
            409);
  // Read without naming a record, so the log of all cases comes back, newest first, with the
  // correction on top because the refused one left no entry.
  const Json log = call("GET", "/api/v1/degisiklikler/?tablo=vaka").body["degisiklikler"];
  EXPECT_EQ(log[0]["islem"], "duzeltme");
  EXPECT_EQ(log[0]["neden"], "Gün sayısı yanlış yazılmış.");

  framework::Connection raw(data / "db.sqlite3");
  // The database itself refuses to delete decisions and log entries or to rewrite a correction, so
  // the history holds even for code that does not go through the API.
  EXPECT_THROW(raw.execute("DELETE FROM decisions"), framework::DatabaseError);
  EXPECT_THROW(raw.execute("DELETE FROM change_log"), framework::DatabaseError);
  EXPECT_THROW(raw.execute("UPDATE corrections SET field = 'x'"), framework::DatabaseError);
}

// A case with a 3-day suspension decided 18.11, approved 19.11 and notified
// 20.11.2026 (appeal deadline 27.11); `final` lets the deadline pass.
TEST_F(RecordsApi, ACorrectionOfWhatWasDecidedGoesBackToApprovalAndNeverWorsensAFinalCase) {
  const char* final_refusal =
      "Kesinleşmiş karar öğrencinin aleyhine ya da aynı ağırlıkta değiştirilemez; yönetmelik buna bir yol tanımıyor. "
      "Yalnızca daha hafif bir cezaya düzeltilebilir; o zaman karar yeniden onaya gider, yeni bildirim ve itiraz süresi "
      "başlar.";
  // What is changed and whether the case is final decide the outcome. A new wording of the reason
  // is a matter of record in both situations. A change of the sanction or of the meeting's date
  // sends an open case back to approval, whether it gets milder or harsher within the level. A
  // final case takes only a milder sanction; a harsher one, and a mere change of date, which
  // weighs the same, are refused.
  struct Case {
    const char* number;
    bool final;
    Json values;
    const char* stage;    // the stage after, when taken
    const char* refusal;  // 409's message, when refused
  } cases[] = {
      {"980", false, {{"gerekce", "Arkadaşına kaba davrandığı sabittir."}}, "itiraz_suresi", nullptr},
      {"981", true, {{"gerekce", "Arkadaşına kaba davrandığı sabittir."}}, "kesinlesti", nullptr},
      {"982", false, {{"gun", 2}}, "onay_bekleniyor", nullptr},
      {"983", false, {{"gun", 5}}, "onay_bekleniyor", nullptr},
      {"984", false, {{"tarih", "2026-11-20"}}, "onay_bekleniyor", nullptr},  // later than the old approval
      {"985", true, {{"gun", 5}}, nullptr, final_refusal},
      {"987", true, {{"tarih", "2026-11-17"}}, nullptr, final_refusal},
      {"988", true, {{"gun", 1}}, "onay_bekleniyor", nullptr},
      // Lighter than the behaviour calls for: its ground goes with it.
      {"989", true, {{"ceza_kodu", "kinama"}, {"gun", nullptr}, {"hafifletme_gerekcesi", "İlk kez disiplin suçu işledi."}},
       "onay_bekleniyor", nullptr},
  };
  for (const auto& c : cases) {
    set_today("2026-11-20");
    const auto id = decided_case(c.number);
    step(id, "onay", {{"tarih", "2026-11-19"}});
    ASSERT_EQ(step(id, "bildirim", {{"tarih", "2026-11-20"}, {"yontem", "Elden"}, {"teslim_alan", "Veli"}}).status, 200);
    // The appeal period ends on the 27th. On 2 December it has passed and the decision is final;
    // on the 23rd it is still running.
    set_today(c.final ? "2026-12-02" : "2026-11-23");
    const Json before = get_case(id);
    const Reply reply = step(id, "duzeltme", {{"alan", "karar"}, {"neden", "Yanlış girilmiş."}, {"degerler", c.values}});
    if (c.refusal) {
      EXPECT_EQ(reply.status, 409) << c.number;
      EXPECT_EQ(reply.body["message"], c.refusal) << c.number;
      // Compares the whole case, so a refused correction may not have raised even the version.
      EXPECT_EQ(get_case(id), before) << c.number;
      continue;
    }
    ASSERT_EQ(reply.status, 200) << c.number << reply.body;
    EXPECT_EQ(reply.body["asama"], c.stage) << c.number;
    // These rows changed the wording alone. The notification has to be exactly what it was, which
    // means that the running or finished period is untouched.
    if (std::string(c.stage) != "onay_bekleniyor") {
      EXPECT_EQ(reply.body["bildirim"], before["bildirim"]) << c.number;
      continue;
    }
    // The old approval and notification are kept as corrections; a new
    // approval and notification start a new appeal period.
    EXPECT_EQ(reply.body["karar"]["onay_tarihi"], nullptr) << c.number;
    EXPECT_EQ(reply.body["bildirim"], nullptr) << c.number;
    EXPECT_EQ(reply.body["kesinlesme_tarihi"], nullptr) << c.number;
    // Three corrections come out of one request: the decision that was changed, and the approval
    // and the notification that lost their basis with it. They are kept there so that the old
    // dates can still be read.
    std::set<std::string> kept;
    for (const Json& k : reply.body["duzeltmeler"]) kept.insert(k["alan"].get<std::string>());
    EXPECT_EQ(kept, (std::set<std::string>{"karar", "onay", "bildirim"})) << c.number;
    // The return to approval was logged first and the correction after it, and the newest entry
    // comes first.
    EXPECT_EQ(case_log(id)[0]["islem"], "duzeltme") << c.number;
    EXPECT_EQ(case_log(id)[1]["islem"], "onaya_dondu") << c.number;
    // The new approval and notification carry today's date. From the 23rd the new period ends on
    // 30 November, and from 2 December it ends on the 9th; no holiday falls into either stretch.
    const char* day = c.final ? "2026-12-02" : "2026-11-23";
    ASSERT_EQ(step(id, "onay", {{"tarih", day}}).status, 200) << c.number;
    const Reply renotified = step(id, "bildirim", {{"tarih", day}, {"yontem", "Elden"}, {"teslim_alan", "Veli"}});
    ASSERT_EQ(renotified.status, 200) << c.number;
    EXPECT_EQ(renotified.body["bildirim"]["itiraz_son_gun"], testsupport::counted_by_hand(day, 5, {}, {})) << c.number;
    EXPECT_EQ(renotified.body["asama"], "itiraz_suresi") << c.number;
  }
  // A heavier sanction than the behaviour's own is refused on a final case
  // too, by the behaviour's level, and nothing changes.
  set_today("2026-11-20");
  // A transfer is heavier than the second level of this behaviour allows. The answer is 400 under
  // the field, not the 409 that a harsher sanction within the level gets on a final case, so the
  // level is checked before the finality.
  const auto heavier = decided_case("986");
  step(heavier, "onay", {{"tarih", "2026-11-19"}});
  ASSERT_EQ(step(heavier, "bildirim", {{"tarih", "2026-11-20"}, {"yontem", "Elden"}, {"teslim_alan", "Veli"}}).status, 200);
  set_today("2026-12-02");
  const Json before = get_case(heavier);
  const Reply refused = step(heavier, "duzeltme", {{"alan", "karar"}, {"neden", "Yanlış girilmiş."},
                                                   {"degerler", {{"ceza_kodu", "okul_degistirme"}, {"gun", nullptr}}}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_TRUE(refused.body["fields"].contains("degerler.ceza_kodu")) << refused.body;
  EXPECT_EQ(get_case(heavier), before);
}

TEST_F(RecordsApi, ACorrectionsDryRunSaysWhatItWouldDoAndWritesNothing) {
  const auto id = decided_case("990");
  step(id, "onay", {{"tarih", "2026-11-19"}});
  step(id, "bildirim", {{"tarih", "2026-11-20"}, {"yontem", "Elden"}, {"teslim_alan", "Veli"}});
  set_today("2026-11-23");
  // Three corrections with three effects: a new wording only changes the record, other days ask
  // for a new approval, and another date of notification restarts the appeal period. Counted from
  // the 23rd, its five days are the 24th to the 27th and the 30th, the day that the text
  // announces.
  struct Case {
    const char* field;
    Json values;
    const char* effect;
    const char* text;
  } cases[] = {
      {"karar", {{"gerekce", "Düzeltilmiş gerekçe."}}, "kayit", "Yalnızca kayıt düzeltilir; sürecin adımları değişmez."},
      {"karar", {{"gun", 2}}, "onay_yeniden",
       "Onay yeniden gerekecek; ardından yeni bildirim yapılır ve yeni itiraz süresi başlar."},
      {"bildirim", {{"tarih", "2026-11-23"}}, "itiraz_suresi_yeniden",
       "İtiraz süresi düzeltilen bildirim tarihinden yeniden sayılır; son gün 30.11.2026 olur."},
  };
  const Json before = get_case(id);
  for (const auto& c : cases) {
    // Sent through call because the route carries a query. All three use the surum that was read
    // once at the start, and that works only as long as no dry run changes the case.
    const Reply reply = call("POST", "/api/v1/vakalar/" + std::to_string(id) + "/duzeltme/?deneme=1",
                             {{"alan", c.field}, {"neden", "Yanlış girilmiş."}, {"degerler", c.values}, {"surum", before["surum"]}});
    ASSERT_EQ(reply.status, 200) << c.values << reply.body;
    EXPECT_EQ(reply.body, Json({{"deneme", true}, {"etki", c.effect}, {"aciklama", c.text}})) << c.values;
  }
  EXPECT_EQ(get_case(id), before);
  // The newest entry of the log is still the notification, so the dry runs were not logged either.
  EXPECT_EQ(case_log(id)[0]["islem"], "bildirim");
  // A refusal is the same with or without the dry run.
  const Reply refused = call("POST", "/api/v1/vakalar/" + std::to_string(id) + "/duzeltme/?deneme=1",
                             {{"alan", "karar"}, {"neden", "x"}, {"degerler", {{"gun", 9}}}, {"surum", before["surum"]}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_TRUE(refused.body["fields"].contains("degerler.gun"));
}

TEST_F(RecordsApi, AStaleCaseVersionIsRefused) {
  const auto student = add_student("950", "Kaan", "Ulu")["id"].get<std::int64_t>();
  const auto id = add_incident({student})[0];
  // Sent through call, since step would replace the surum with the right one. The body is
  // otherwise valid for this stage, so the conflict can only come from the version. 7 is higher
  // than the case's own, which shows that any difference counts and not only an older one.
  const Reply stale = call("POST", "/api/v1/vakalar/" + std::to_string(id) + "/savunma-istemi/",
                           {{"tarih", "2026-11-16"}, {"surum", 7}});
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.body["code"], "surum_catismasi");
  EXPECT_EQ(get_case(id)["asama"], "savunma_istenecek");
}

TEST_F(RecordsApi, TheStudentFileAndTheOverviewFollowTheCases) {
  // This case stops after the decision, so the file lists four events, in the order in which they
  // happened, and nothing for the approval that is still to come.
  const auto id = decided_case("960");
  const auto student = get_case(id)["ogrenci"]["id"].get<std::int64_t>();
  const Json file = call("GET", "/api/v1/ogrenciler/" + std::to_string(student) + "/dosya/").body;
  std::vector<std::string> kinds;
  for (const auto& entry : file["kayitlar"]) kinds.push_back(entry["tur"]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"olay", "savunma_istemi", "savunma", "karar"}));
  EXPECT_EQ(file["vakalar"].size(), 1u);

  const auto other = add_student("961", "Lale", "Su", "12-F")["id"].get<std::int64_t>();
  // Asked for on Thursday the 19th, the defence is due on Tuesday the 24th after the 20th and the
  // 23rd. Today is the 20th, so two business days remain.
  const auto waiting = add_incident({other}, "2026-11-19", "164-2-ı")[0];
  step(waiting, "savunma-istemi", {{"tarih", "2026-11-19"}});
  const Json summary = call("GET", "/api/v1/ozet/?yil=2026-2027").body;
  EXPECT_EQ(summary["asamalara_gore"]["onay_bekleniyor"], 1);
  EXPECT_EQ(summary["asamalara_gore"]["savunma_bekleniyor"], 1);
  // Only the second case has a period running. The first waits for the principal's approval, for
  // which no deadline is listed.
  ASSERT_EQ(summary["yaklasan_sureler"].size(), 1u);
  EXPECT_EQ(summary["yaklasan_sureler"][0]["ogrenci"], "Lale Su");
  EXPECT_EQ(summary["yaklasan_sureler"][0]["son_gun"], "2026-11-24");
  EXPECT_EQ(summary["yaklasan_sureler"][0]["kalan_is_gunu"], 2);
  EXPECT_EQ(summary["sinifa_gore"],
            Json::parse(R"([{"sinif":"10-B","sayi":1},{"sinif":"12-F","sayi":1}])"));
  // Both cases are about the same behaviour, so a single line counts two, while the classes count
  // one each.
  EXPECT_EQ(summary["davranisa_gore"][0]["sayi"], 2);
}

// Letter numbers: the institution code and the school's one sequence for the
// academic year, given on the first print, kept on every reprint, never
// given twice and never spent on a refused request.
TEST_F(RecordsApi, LettersAreNumberedOnceFromOneSequenceAYear) {
  const auto decided = decided_case("990");
  const auto waiting = add_incident({add_student("991", "Lale", "Su", "12-F")["id"].get<std::int64_t>()})[0];
  // Asks for a letter of the given kind. The first request for a case and kind gives it a number,
  // and later ones return what was given. No body is sent.
  const auto letter = [&](std::int64_t id, const std::string& kind) {
    return call("POST", "/api/v1/vakalar/" + std::to_string(id) + "/yazilar/" + kind + "/");
  };

  const Reply no_code = letter(decided, "olay_tutanagi");
  EXPECT_EQ(no_code.status, 409);
  EXPECT_EQ(no_code.body["code"], "kurum_kodu_yok");
  EXPECT_EQ(no_code.body["message"], "Yazıya sayı verilebilmesi için önce Okul ekranında kurum kodunu girin.");
  // The surum of 0 is stale here, because decided_case has already saved the school with its
  // board. The answer is still 400 and not 409, so the fields are checked before the version. The
  // code itself is refused for the letter between its digits.
  const Reply bad_code = call("PUT", "/api/v1/okul/", {{"ad", "Deneme Lisesi"}, {"egitim_yili", "2026-2027"},
                                                      {"kurum_kodu", "75A421"}, {"surum", 0}});
  EXPECT_EQ(bad_code.status, 400);
  EXPECT_EQ(bad_code.body["fields"]["kurum_kodu"], "Kurum kodu yalnızca rakamlardan oluşmalı.");
  ASSERT_EQ(call("PUT", "/api/v1/okul/", {{"ad", "Deneme Lisesi"}, {"egitim_yili", "2026-2027"},
                                          {"kurum_kodu", "758421"},
                      {"surum", call("GET", "/api/v1/okul/").body["surum"]}}).status, 200);

  // Refusals, none of which may take a number.
  const struct {
    std::int64_t id;
    const char* kind;
    int status;
    const char* code;
  } refused[] = {
      {waiting, "savunma_istemi", 409, "asama"},  // no defence asked yet
      {waiting, "kurul_karari", 409, "asama"},
      {waiting, "veli_bildirimi", 409, "asama"},
      {decided, "dilekce", 404, "bulunamadi"},
      {99999, "olay_tutanagi", 404, "bulunamadi"},
  };
  for (const auto& c : refused) {
    const Reply reply = letter(c.id, c.kind);
    EXPECT_EQ(reply.status, c.status) << c.kind << " " << reply.body;
    EXPECT_EQ(reply.body["code"], c.code) << c.kind;
  }

  const Reply first = letter(decided, "kurul_karari");
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.body["sayi"], "758421-1");
  EXPECT_EQ(first.body["tarih"], "2026-11-20");
  EXPECT_EQ(first.body["egitim_yili"], "2026-2027");
  // The sequence belongs to the school and not to the case or the kind: the next number goes to
  // another case, and the one after that to the first case again.
  EXPECT_EQ(letter(waiting, "olay_tutanagi").body["sayi"], "758421-2");
  EXPECT_EQ(letter(decided, "veli_bildirimi").body["sayi"], "758421-3");

  // A reprint days later, after the code was mended, is the same letter.
  set_today("2026-12-02");
  ASSERT_EQ(call("PUT", "/api/v1/okul/", {{"ad", "Deneme Lisesi"}, {"egitim_yili", "2026-2027"},
                                          {"kurum_kodu", "758422"},
                                          {"surum", call("GET", "/api/v1/okul/").body["surum"]}}).status,
            200);
  // The letter is the one already printed, so it keeps its old number, the old institution code
  // inside it and the old date, although the code and the day have changed since.
  const Reply reprint = letter(decided, "kurul_karari");
  EXPECT_EQ(reprint.body["sayi"], "758421-1");
  EXPECT_EQ(reprint.body["tarih"], "2026-11-20");
  // A kind not yet printed for this case is a new letter: it takes the mended code, and the count
  // goes on at 4 because the year is the same.
  EXPECT_EQ(letter(decided, "olay_tutanagi").body["sayi"], "758422-4");

  const Json listed = call("GET", "/api/v1/vakalar/" + std::to_string(decided) + "/yazilar/").body["yazilar"];
  // The letters of one case are listed in the order in which they were numbered, so the gap at 2
  // is the letter of the other case.
  std::vector<std::string> numbers;
  for (const auto& one : listed) numbers.push_back(one["tur"].get<std::string>() + " " + one["sayi"].get<std::string>());
  EXPECT_EQ(numbers, (std::vector<std::string>{"kurul_karari 758421-1", "veli_bildirimi 758421-3",
                                               "olay_tutanagi 758422-4"}));

  // A new academic year starts its own sequence.
  set_today("2027-09-13");
  // The year follows from the day of printing. The school's own setting still says 2026-2027, yet
  // the letter belongs to 2027-2028 and gets number 1 of the new sequence.
  const Reply opened = letter(decided, "savunma_istemi");
  EXPECT_EQ(opened.body["sayi"], "758422-1");
  EXPECT_EQ(opened.body["egitim_yili"], "2027-2028");
}

TEST_F(RecordsApi, PersonalDataIsNeverWrittenInClear) {
  // Saves a board of two before the case is made. seat_board then finds members and leaves them
  // alone, so the names and the principal stored here are the ones searched for below. Both
  // members attend the meeting.
  call("PUT", "/api/v1/okul/", {{"ad", "Deneme Lisesi"}, {"egitim_yili", "2026-2027"}, {"mudur", "Kemal Öztürk"},
                                {"kurul_uyeleri", {{{"ad", "Hasan Çelik"}, {"gorev", "baskan"}},
                                                   {{"ad", "Zeynep Arslan"}, {"gorev", "ogretmen"}}}},
                                {"surum", 0}});
  const auto id = decided_case("970");
  const Json student = get_case(id)["ogrenci"];
  // The surum comes from the student inside the case, so this update needs no separate read. It
  // adds the address, one more personal value that must not reach the file in clear.
  const Reply addressed = call("PUT", "/api/v1/ogrenciler/" + student["id"].dump() + "/",
                               {{"ogrenci_no", "970"}, {"ad", "Emre"}, {"soyad", "Aydın"}, {"sinif", "10-B"},
                                {"veli_adresi", "Lale Sokak No: 7 Yenimahalle"}, {"surum", student["surum"]}});
  ASSERT_EQ(addressed.status, 200) << addressed.body;
  step(id, "onay", {{"tarih", "2026-11-19"}});
  // The method and the receiver are free text and may name people, so both are filled with names
  // that can be searched for.
  step(id, "bildirim", {{"tarih", "2026-11-20"}, {"yontem", "Komşusu Nermin eliyle"}, {"teslim_alan", "Gülsüm Aydın"}});
  std::string bytes = testsupport::read_file(data / "db.sqlite3");
  // Changes that SQLite has not yet moved into the main file lie in the -wal file, so both are
  // searched.
  if (fs::exists(data / "db.sqlite3-wal")) bytes += testsupport::read_file(data / "db.sqlite3-wal");
  ASSERT_GT(bytes.size(), 0u);
  for (const char* secret : {"Emre", "Aydın", "Fatma", "0532 111 22 33", "arkadaşını itti", "Ayşe Kaya", "Mehmet Demir",
                             "Şaka yapıyordum", "Arkadaşına kaba", "Gülsüm", "Kemal Öztürk", "Hasan Çelik", "Kantin",
                             "Nermin", "Lale Sokak"}) {
    EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
  }
  // The code of the sanction is stored in clear. Finding it proves that the rows are in the bytes
  // searched, without which the absence of the names would mean nothing.
  EXPECT_NE(bytes.find("kisa_sureli_uzaklastirma"), std::string::npos);  // the file was read at all
}

// A body nested 150,000 levels deep once crashed the process in the copy of
// the value; each family of routes that reads a nested body refuses it.
TEST_F(RecordsApi, DeeplyNestedBodiesAreRefusedOnEveryRoute) {
  const auto id = decided_case("990");
  // Balanced and therefore valid JSON, so it is refused for its depth and not for its syntax. It
  // is spliced into the bodies as text, which spares the test from building such a value itself.
  const std::string deep = std::string(150000, '[') + std::string(150000, ']');
  const std::string surum = get_case(id)["surum"].dump();
  const std::string case_path = "/api/v1/vakalar/" + std::to_string(id) + "/duzeltme/";
  const Json school_surum = call("GET", "/api/v1/okul/").body["surum"];
  // The deep value sits at a different place in each body: inside a board member, as a row of an
  // import, as a decision, and as a corrected value. The members around it are plausible, so the
  // depth is what remains to be refused.
  const std::tuple<const char*, std::string, std::string> requests[] = {
      {"PUT", "/api/v1/okul/",
       R"({"ad":"Deneme Lisesi","egitim_yili":"2026-2027","surum":0,"kurul_uyeleri":[{"ad":)" + deep + "}]}"},
      {"POST", "/api/v1/ogrenciler/ice-aktar/", R"({"satirlar":[)" + deep + "]}"},
      {"POST", "/api/v1/kurul-toplantilari/",
       R"({"tarih":"2026-11-18","katilanlar":["Hasan Çelik"],"kararlar":[)" + deep + "]}"},
      {"POST", case_path, R"({"alan":"karar","neden":"Yanlış.","surum":)" + surum + R"(,"degerler":{"gerekce":)" +
                              deep + "}}"},
  };
  for (const auto& [method, path, body] : requests) {
    const Reply reply = call_raw(method, path, body);
    EXPECT_EQ(reply.status, 400) << path;
    EXPECT_EQ(reply.body["code"], "gecersiz") << path;
    // The message names the limit of 64 levels and is the same on each route, which points to a
    // check at reading the body, before a route looks at its fields.
    EXPECT_EQ(reply.body["message"], "İstek okunamadı; iç içe en çok 64 düzey liste ya da nesne olabilir.") << path;
  }
  // Neither the school nor the case changed, as shown by the version and the empty list of
  // corrections.
  EXPECT_EQ(call("GET", "/api/v1/okul/").body["surum"], school_surum);
  EXPECT_EQ(get_case(id)["duzeltmeler"].size(), 0u);
  // A board of ordinary depth still saves.
  EXPECT_EQ(call("PUT", "/api/v1/okul/", {{"ad", "Deneme Lisesi"}, {"egitim_yili", "2026-2027"}, {"surum", school_surum},
                                          {"kurul_uyeleri", {{{"ad", "Hasan Çelik"}, {"gorev", "baskan"}}}}})
                .status,
            200);
}

// Names and texts are refused, naming the field, when they hold characters
// that no one types: controls, and marks that turn the reading direction.
// Tabs and line breaks belong in the long texts only.
TEST_F(RecordsApi, ControlCharactersAndDirectionMarksAreRefusedByField) {
  // Two messages for two kinds of fault: characters that are allowed nowhere, and the tab and the
  // line feed, which are refused only because the field is a single line. A carriage return
  // belongs to the first kind.
  const char* CONTROL = "Görünmeyen denetim karakterleri ya da yazı yönünü değiştiren işaretler içeremez.";
  const char* ONE_LINE = "Tek satır olmalı; sekme ya da satır sonu içeremez.";
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"NUL", std::string("Al\0i", 4), CONTROL},  {"BEL", "Al\ai", CONTROL},
      {"ESC", "Al\x1b[31mi", CONTROL},             {"DEL", "Al\x7fi", CONTROL},
      {"U+0085", "Al\u0085i", CONTROL},            {"U+202A", "Al\u202Ai", CONTROL},
      {"U+202E", "\u202Eila", CONTROL},            {"U+2066", "Al\u2066i", CONTROL},
      {"U+2069", "Ali\u2069", CONTROL},            {"tab", "Al\ti", ONE_LINE},
      {"new line", "Ali\nVeli", ONE_LINE},         {"carriage return", "Ali\rVeli", CONTROL},
  };
  // The incidents in the loop need a student who exists; otherwise that fault would be reported as
  // well. The count of one after the loop is this student.
  const auto student = add_student("700", "Derya", "Koç")["id"].get<std::int64_t>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply added = call("POST", "/api/v1/ogrenciler/",
                             {{"ogrenci_no", "701"}, {"ad", c.text}, {"soyad", "Ak"}, {"sinif", "9-B"}});
    EXPECT_EQ(added.status, 400);
    EXPECT_EQ(added.body["fields"]["ad"], c.message);
    // Puts the same text into a plain field and into a list. In the list the message is wrapped,
    // since one entry among several is meant: the first witness is in order.
    const Reply incident = call("POST", "/api/v1/olaylar/",
                                {{"tarih", "2026-11-16"}, {"yer", c.text}, {"aciklama", "Kavga."},
                                 {"tanikler", {"Mehmet Demir", c.text}}, {"ogrenci_idleri", {student}}});
    EXPECT_EQ(incident.status, 400);
    EXPECT_EQ(incident.body["fields"]["yer"], c.message);
    EXPECT_EQ(incident.body["fields"]["tanikler"], std::string("Listedeki bir değer hatalı: ") + c.message);
  }
  // The school is checked too, both in its name and in the name of a board member inside a list.
  const Reply school = call("PUT", "/api/v1/okul/", {{"ad", "Deneme\u202E Lisesi"}, {"egitim_yili", "2026-2027"},
                                                     {"kurul_uyeleri", {{{"ad", "Hasan\x1b Çelik"}}}}, {"surum", 0}});
  EXPECT_EQ(school.status, 400);
  EXPECT_EQ(school.body["fields"]["ad"], CONTROL);
  EXPECT_TRUE(school.body["fields"].contains("kurul_uyeleri"));
  EXPECT_EQ(call("GET", "/api/v1/ogrenciler/").body["ogrenciler"].size(), 1u);

  // A long text keeps its tabs and lines, never its controls.
  const Json incident = {{"tarih", "2026-11-16"}, {"yer", "Kantin"}, {"ogrenci_idleri", {student}}};
  Json lines = incident;
  lines["aciklama"] = "Birinci satır.\n\tİkinci satır.";
  const Reply saved = call("POST", "/api/v1/olaylar/", lines);
  ASSERT_EQ(saved.status, 201) << saved.body;
  // The line break and the tab come back as sent, so they are neither removed nor replaced by
  // spaces.
  EXPECT_EQ(saved.body["aciklama"], "Birinci satır.\n\tİkinci satır.");
  Json escape = incident;
  escape["aciklama"] = "Birinci satır.\n\x1b[2J";
  EXPECT_EQ(call("POST", "/api/v1/olaylar/", escape).body["fields"]["aciklama"], CONTROL);
}

// Limits are stated in characters, and counted so: "ş" is two bytes and one
// character, an emoji four bytes and one character.
TEST_F(RecordsApi, LengthsCountCharactersNotBytes) {
  const auto student = add_student("710", "Deniz", "Er")["id"].get<std::int64_t>();
  // The texts are built by repeating whole characters, so the number of repetitions is the number
  // of characters whatever their size in bytes.
  const auto repeated = [](const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  // The limit is 10000 characters. Ten thousand times ş is 20000 bytes and as many emoji are
  // 40000, and both are accepted, whereas 10001 letters a are only 10001 bytes and are refused. A
  // limit on bytes would get at least one of these wrong.
  struct Case {
    std::string text;
    int status;
  } cases[] = {
      {repeated("ş", 6000), 201},   {repeated("ş", 10000), 201}, {repeated("ş", 10001), 400},
      {repeated("🙂", 10000), 201}, {repeated("a", 10001), 400},
  };
  for (const Case& c : cases) {
    const Reply reply = call("POST", "/api/v1/olaylar/", {{"tarih", "2026-11-16"}, {"yer", "Kantin"},
                                                          {"aciklama", c.text}, {"ogrenci_idleri", {student}}});
    EXPECT_EQ(reply.status, c.status) << c.text.size() << " bytes";
    if (c.status == 400) {
      EXPECT_EQ(reply.body["fields"]["aciklama"], "En çok 10000 karakter olabilir.");
    }
  }
  // The same holds for a short field with its limit of 100: Ğ a hundred times is 200 bytes and
  // passes, and one more is refused.
  const Reply name = call("POST", "/api/v1/ogrenciler/",
                          {{"ogrenci_no", "711"}, {"ad", repeated("Ğ", 100)}, {"soyad", "Işık"}, {"sinif", "9-A"}});
  EXPECT_EQ(name.status, 201) << name.body;
  const Reply longer = call("POST", "/api/v1/ogrenciler/",
                            {{"ogrenci_no", "712"}, {"ad", repeated("Ğ", 101)}, {"soyad", "Işık"}, {"sinif", "9-A"}});
  EXPECT_EQ(longer.body["fields"]["ad"], "En çok 100 karakter olabilir.");
}

// Student numbers are ASCII and one number in any letter case ("I-12" and
// "i-12" too: ASCII folding, not Turkish).
TEST_F(RecordsApi, StudentNumbersAreOneInAnyLetterCase) {
  add_student("A-12", "Ali", "Kaya");
  add_student("I-12", "İlker", "Tan");
  for (const char* number : {"a-12", "A-12", "i-12"}) {
    const Reply reply = call("POST", "/api/v1/ogrenciler/",
                             {{"ogrenci_no", number}, {"ad", "Can"}, {"soyad", "Ak"}, {"sinif", "9-B"}});
    EXPECT_EQ(reply.status, 400) << number;
    EXPECT_EQ(reply.body["fields"]["ogrenci_no"], "Bu numarayla kayıtlı bir öğrenci zaten var.") << number;
  }
  // Two of the three rows are refused: b-3 repeats the B-3 of the row above it, and a-12 is stored
  // already. The rows carry no number of their own here.
  const Reply rows = call("POST", "/api/v1/ogrenciler/ice-aktar/",
                          {{"satirlar", {{{"ogrenci_no", "B-3"}, {"ad", "Ece"}, {"soyad", "Tan"}, {"sinif", "9-A"}},
                                         {{"ogrenci_no", "b-3"}, {"ad", "Oya"}, {"soyad", "Er"}, {"sinif", "9-A"}},
                                         {{"ogrenci_no", "a-12"}, {"ad", "Ufuk"}, {"soyad", "Us"}, {"sinif", "9-A"}}}}});
  ASSERT_EQ(rows.status, 400);
  EXPECT_EQ(rows.body["satir_hatalari"].size(), 2u);

  const auto other = add_student("C-5", "Cem", "Ova");
  // The rule also holds for a student who exists and is to be renumbered; the number wanted
  // belongs to another.
  Json renumbered = other;
  renumbered["ogrenci_no"] = "i-12";
  EXPECT_EQ(call("PUT", "/api/v1/ogrenciler/" + other["id"].dump() + "/", renumbered).status, 400);

  // The search ignores the case as well, and a beginning such as a-1 is enough. The number is
  // shown in the form in which it was stored.
  for (const char* search : {"a-12", "A-12", "a-1"}) {
    const Json found = call("GET", "/api/v1/ogrenciler/?ara=" + encoded(search)).body["ogrenciler"];
    ASSERT_EQ(found.size(), 1u) << search;
    EXPECT_EQ(found[0]["ogrenci_no"], "A-12") << search;
  }
  const Json found = call("GET", "/api/v1/ogrenciler/?ara=i-12").body["ogrenciler"];
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["ogrenci_no"], "I-12");
  EXPECT_EQ(call("GET", "/api/v1/ogrenciler/").body["numara_cakismalari"], Json::array());
}

// Numbers stored before case stopped telling them apart stay, both of them,
// and are listed for the user to mend; either may be edited, and renumbered.
TEST_F(RecordsApi, NumbersThatDifferInCaseAloneAreKeptAndListed) {
  add_student("D-1", "Derya", "Koç");
  {
    framework::Connection raw(data / "db.sqlite3");
    // Inserted directly, because the API would refuse d-1 beside D-1. The names have to be sealed
    // like those that the application writes.
    raw.execute("INSERT INTO students (student_no, first_name_enc, last_name_enc, class_name) VALUES ('d-1', '" +
                records::seal(std::string("Dilek")) + "', '" + records::seal(std::string("Ak")) + "', '9-A')");
  }
  // The index of students is kept in memory and knows nothing of a row that was inserted past the
  // API, so it is dropped and built again by the next request.
  records::forget_student_index();
  const Json list = call("GET", "/api/v1/ogrenciler/").body;
  ASSERT_EQ(list["ogrenciler"].size(), 2u);
  // One group of two numbers. Each group holds the students whose numbers differ only in case, so
  // the user can see who clashes with whom.
  ASSERT_EQ(list["numara_cakismalari"].size(), 1u);
  std::set<std::string> numbers;
  for (const auto& s : list["numara_cakismalari"][0]) numbers.insert(s["ogrenci_no"].get<std::string>());
  EXPECT_EQ(numbers, (std::set<std::string>{"D-1", "d-1"}));

  // Picks d-1 in whichever place it comes, as the test does not want to depend on how the list
  // orders two such numbers.
  Json kept = list["ogrenciler"][0]["ogrenci_no"] == "d-1" ? list["ogrenciler"][0] : list["ogrenciler"][1];
  const std::string path = "/api/v1/ogrenciler/" + kept["id"].dump() + "/";
  kept["sinif"] = "9-B";
  const Reply edited = call("PUT", path, kept);
  // The class can be changed although the number clashes with another: an unchanged number is not
  // held against the student, or the record could not be edited until the clash was solved.
  ASSERT_EQ(edited.status, 200) << edited.body;
  kept = edited.body;
  kept["ogrenci_no"] = "D-1";  // the other's number byte for byte
  // Taking over exactly the other student's number is refused; a number that is free ends the
  // clash, and the list is then empty.
  EXPECT_EQ(call("PUT", path, kept).status, 400);
  kept["ogrenci_no"] = "D-2";
  ASSERT_EQ(call("PUT", path, kept).status, 200);
  EXPECT_EQ(call("GET", "/api/v1/ogrenciler/").body["numara_cakismalari"], Json::array());
}

// A PUT changes the members it carries: a member left out keeps its stored
// value, one sent empty (or null) is emptied.
TEST_F(RecordsApi, APutLeavesTheMembersItLeavesOutUnchanged) {
  const Json full = {{"ad", "Deneme Lisesi"}, {"egitim_yili", "2026-2027"}, {"mudur", "Kemal Öztürk"},
                     {"il", "Ankara"}, {"kurum_kodu", "758421"},
                     {"kurul_uyeleri", {{{"ad", "Hasan Çelik"}, {"gorev", "baskan"}}}},
                     {"tatiller", {{{"tarih", "2026-12-24"}, {"aciklama", "Vali kararıyla tatil"}}}}, {"surum", 0}};
  // The answer to the first save is the measure for what follows, so values are compared in the
  // form in which the server stored them.
  const Json saved = call("PUT", "/api/v1/okul/", full).body;
  ASSERT_EQ(saved["surum"], 1);
  const Reply partial =
      call("PUT", "/api/v1/okul/", {{"ad", "Yeni Ad Lisesi"}, {"egitim_yili", "2026-2027"}, {"surum", 1}});
  ASSERT_EQ(partial.status, 200) << partial.body;
  EXPECT_EQ(partial.body["ad"], "Yeni Ad Lisesi");
  // Pinned to a known value. The loop below only compares two answers with each other, and would
  // also be content if both had lost the code.
  EXPECT_EQ(saved["kurum_kodu"], "758421");
  // Text, lists and the institution code are all covered; for each, a member that is missing from
  // the request must read as it did before.
  for (const char* member : {"mudur", "il", "kurum_kodu", "kurul_uyeleri", "tatiller"}) {
    EXPECT_EQ(partial.body[member], saved[member]) << member;
  }
  // An empty text, an empty list and null all empty the member, in contrast to leaving it out. The
  // province is not mentioned in this request either and is still there after two partial saves.
  const Reply emptied = call("PUT", "/api/v1/okul/", {{"ad", "Yeni Ad Lisesi"}, {"egitim_yili", "2026-2027"},
                                                      {"mudur", ""}, {"kurul_uyeleri", Json::array()},
                                                      {"tatiller", nullptr}, {"surum", 2}});
  ASSERT_EQ(emptied.status, 200) << emptied.body;
  EXPECT_EQ(emptied.body["mudur"], "");
  EXPECT_EQ(emptied.body["kurul_uyeleri"], Json::array());
  EXPECT_EQ(emptied.body["tatiller"], Json::array());
  EXPECT_EQ(emptied.body["il"], "Ankara");

  Reply student = call("POST", "/api/v1/ogrenciler/",
                       {{"ogrenci_no", "720"}, {"ad", "Nur"}, {"soyad", "Er"}, {"sinif", "9-A"},
                        {"veli_adi", "Sevgi Er"}, {"veli_telefonu", "0532 111 22 33"}, {"dogum_tarihi", "2010-05-01"},
                        {"veli_adresi", "Gül Sok. No: 3 Keçiören/Ankara"}});
  ASSERT_EQ(student.status, 201);
  const std::string path = "/api/v1/ogrenciler/" + student.body["id"].dump() + "/";
  const Reply edited = call("PUT", path, {{"ogrenci_no", "720"}, {"ad", "Nur"}, {"soyad", "Eren"}, {"sinif", "9-A"},
                                          {"surum", 1}});
  ASSERT_EQ(edited.status, 200) << edited.body;
  EXPECT_EQ(edited.body["soyad"], "Eren");
  EXPECT_EQ(edited.body["veli_adi"], "Sevgi Er");
  EXPECT_EQ(edited.body["veli_telefonu"], "0532 111 22 33");
  EXPECT_EQ(edited.body["dogum_tarihi"], "2010-05-01");
  EXPECT_EQ(edited.body["veli_adresi"], "Gül Sok. No: 3 Keçiören/Ankara");
  // Clearing works the same way for a student. A birth date that was emptied reads as null, while
  // an emptied text reads as an empty string whether \"\" or null was sent. The telephone, which
  // is not mentioned, stays.
  const Reply cleared = call("PUT", path, {{"ogrenci_no", "720"}, {"ad", "Nur"}, {"soyad", "Eren"}, {"sinif", "9-A"},
                                           {"dogum_tarihi", nullptr}, {"veli_adi", ""}, {"veli_adresi", nullptr},
                                           {"surum", 2}});
  ASSERT_EQ(cleared.status, 200) << cleared.body;
  EXPECT_EQ(cleared.body["dogum_tarihi"], nullptr);
  EXPECT_EQ(cleared.body["veli_adi"], "");
  EXPECT_EQ(cleared.body["veli_adresi"], "");
  EXPECT_EQ(cleared.body["veli_telefonu"], "0532 111 22 33");
}

// A notification's method written in clear by an earlier version is sealed
// on the first request after the key opens, and its clear bytes are gone
// from the file.
TEST_F(RecordsApi, AnEarlierClearNotificationMethodIsSealedAndWipedFromTheFile) {
  const auto id = decided_case("980");
  step(id, "onay", {{"tarih", "2026-11-19"}});
  ASSERT_EQ(step(id, "bildirim", {{"tarih", "2026-11-20"}, {"yontem", "Elden"}, {"teslim_alan", "Veli"}}).status, 200);
  {
    framework::Connection raw(data / "db.sqlite3");
    // Recreates the earlier state: the text in the clear column and nothing in the sealed one. The
    // database holds a single case, so the update needs no condition.
    raw.execute("UPDATE cases SET notify_method = 'Taahhütlü mektupla Zübeyde hanıma', notify_method_enc = NULL");
  }
  // The application remembers that it has already sealed this database and would not look again.
  // Forgetting that makes the next request behave like the first after a start.
  records::forget_sealed_database();
  // The reader of the case sees the same text as before; where it is stored has changed in
  // between.
  EXPECT_EQ(get_case(id)["bildirim"]["yontem"], "Taahhütlü mektupla Zübeyde hanıma");
  // Closing the last connection lets SQLite move the contents of the -wal file into the main file,
  // so that the bytes read below are the settled state.
  framework::close_all_connections();
  {
    framework::Connection raw(data / "db.sqlite3");
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM cases WHERE notify_method IS NOT NULL"), "0");
    // The count of one shows that the text was moved to the sealed column and not simply dropped.
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM cases WHERE notify_method_enc IS NOT NULL"), "1");
  }
  std::string bytes = testsupport::read_file(data / "db.sqlite3");
  if (fs::exists(data / "db.sqlite3-wal")) bytes += testsupport::read_file(data / "db.sqlite3-wal");
  EXPECT_EQ(bytes.find("Zübeyde"), std::string::npos);
}

// No answer of the API may be kept by the window's cache.
TEST_F(RecordsApi, NoApiAnswerMayBeCached) {
  // The requests cover more than plain success: a case that does not exist, a body without its
  // fields, a method that the route does not offer, and answers of other parts than the records.
  const std::pair<const char*, const char*> requests[] = {
      {"GET", "/api/v1/okul/"},          {"GET", "/api/v1/vakalar/999/"},    {"POST", "/api/v1/ogrenciler/"},
      {"GET", "/api/v1/openapi.json"},   {"GET", "/api/v1/setup/status/"},  {"GET", "/api/v1/guvenlik/durum/"},
      {"DELETE", "/api/v1/okul/"},
  };
  for (const auto& [method, path] : requests) {
    // Calls the application directly, because Reply keeps only the status and the body and the
    // header would be lost.
    const framework::Response response =
        app(framework::Request(method, path, {{"Cookie", std::string("ox_oturum=") + TOKEN}}, "{}"));
    EXPECT_EQ(response.header("Cache-Control"), "no-store") << method << " " << path;
  }
  // With the key unloaded the answer is the refusal of a locked application, and it has to carry
  // the header too.
  crypto::unload_key();
  EXPECT_EQ(app(framework::Request("GET", "/api/v1/okul/", {{"Cookie", std::string("ox_oturum=") + TOKEN}}))
                .header("Cache-Control"),
            "no-store");
}

TEST_F(RecordsApi, TheSampleSchoolReadsBackThroughTheApi) {
  {
    records::Db db;
    // The seed makes the school the same on each run. 240 students over the 24 classes from 9-A to
    // 12-F are ten in each, and 600 incidents over three years are 200 a year, the numbers that
    // the checks below count on. The connection is closed with the block, before the API reads.
    records::generate_sample_school(db, {.students = 240, .incidents = 600, .years = 3, .seed = 7});
  }
  const Json classes = call("GET", "/api/v1/ogrenciler/siniflar/").body["siniflar"];
  ASSERT_EQ(classes.size(), 24u);
  EXPECT_EQ(classes.front()["sinif"], "9-A");
  EXPECT_EQ(classes.back()["sinif"], "12-F");
  EXPECT_EQ(classes.front()["ogrenci_sayisi"], 10);
  const Json found = call("GET", "/api/v1/ogrenciler/?ara=YILMAZ").body["ogrenciler"];
  ASSERT_FALSE(found.empty());
  // The search is in capitals and must find the surname written Yılmaz, with its dotless ı, and
  // nobody else.
  for (const auto& student : found) {
    EXPECT_EQ(student["soyad"], "Yılmaz");
  }
  const Json summary = call("GET", "/api/v1/ozet/?yil=2026-2027").body;
  int counted = 0;
  for (const auto& entry : summary["sinifa_gore"]) counted += entry["sayi"].get<int>();
  EXPECT_EQ(counted, 200);  // a third of the incidents fall in this year
  // Opens the file of one of the students found, which means that what was generated can also be
  // unsealed and put together by the routes.
  const std::int64_t first = found[0]["id"];
  EXPECT_EQ(call("GET", "/api/v1/ogrenciler/" + std::to_string(first) + "/dosya/").status, 200);
}

// The fields a request schema requires for an empty body: its own
// `required`, and the `else` branch's when its `if` needs a member.
TEST_F(RecordsApi, AnIncidentEditLogsEachChangedFieldWithItsOldValueSealed) {
  const auto student = add_student("1201", "Selin", "Tan")["id"].get<std::int64_t>();
  const auto case_id = add_incident({student})[0];
  const auto incident = get_case(case_id)["olay"]["id"].get<std::int64_t>();
  const std::string path = "/api/v1/olaylar/" + std::to_string(incident) + "/";
  // The version is read once and reckoned with from here on: each accepted change raises it by
  // one, and a refused or empty one leaves it.
  const std::int64_t surum = call("GET", path).body["surum"];

  // Changes three fields and leaves the rest out. The time was not set before, so its old value in
  // the log is null, while the place and the witnesses are logged with what they had been.
  const Reply edited = call("PUT", path, {{"yer", "Spor salonu"}, {"saat", "10:45"}, {"tanikler", {"Ali Veli"}},
                                          {"neden", "Yer yanlış yazılmış."}, {"surum", surum}});
  ASSERT_EQ(edited.status, 200) << edited.body;
  EXPECT_EQ(edited.body["yer"], "Spor salonu");
  EXPECT_EQ(edited.body["saat"], "10:45");
  EXPECT_EQ(edited.body["aciklama"], "Teneffüste arkadaşını itti.");  // left out, kept
  EXPECT_EQ(edited.body["surum"], surum + 1);
  EXPECT_EQ(edited.body["vakalar"].size(), 1u);
  const Json log = call("GET", "/api/v1/degisiklikler/?tablo=olay&kayit_id=" + std::to_string(incident)).body["degisiklikler"];
  // Two entries: the recording of the incident and this edit, with the newest first.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["islem"], "guncelle");
  EXPECT_EQ(log[0]["alanlar"], Json::parse(R"(["saat","yer","tanikler"])"));
  EXPECT_EQ(log[0]["eski_degerler"], Json::parse(R"({"saat":null,"yer":"Kantin","tanikler":["Mehmet Demir"]})"));
  EXPECT_EQ(log[0]["neden"], "Yer yanlış yazılmış.");
  EXPECT_EQ(log[1]["eski_degerler"], nullptr);  // the entry that added it

  // The old values are personal too: nowhere in the file in clear.
  std::string bytes = testsupport::read_file(data / "db.sqlite3");
  if (fs::exists(data / "db.sqlite3-wal")) bytes += testsupport::read_file(data / "db.sqlite3-wal");
  // Looks for old and new values alike, and for the reason, since the old values are now in the
  // log and the new ones in the incident.
  for (const char* secret : {"Kantin", "Mehmet Demir", "Spor salonu", "Yer yanlış"}) {
    EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
  }

  // A stale version changes nothing; the same values again change nothing
  // and are not logged.
  const Reply stale = call("PUT", path, {{"yer", "Bahçe"}, {"surum", surum}});
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.body["code"], "surum_catismasi");
  EXPECT_EQ(call("GET", path).body["yer"], "Spor salonu");
  // The request is in order and is answered with 200, but as it changes nothing the version stays
  // and the log does not grow.
  const Reply same = call("PUT", path, {{"yer", "Spor salonu"}, {"surum", surum + 1}});
  EXPECT_EQ(same.status, 200);
  EXPECT_EQ(same.body["surum"], surum + 1);
  EXPECT_EQ(call("GET", "/api/v1/degisiklikler/?tablo=olay").body["degisiklikler"].size(), 2u);

  // Bad values are refused by field; the date may not pass the defence request.
  const Reply bad = call("PUT", path, {{"yer", ""}, {"saat", "25:00"}, {"tarih", "2026-12-01"}, {"surum", surum + 1}});
  ASSERT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body["fields"]["yer"], "Bu alan boş bırakılamaz.");
  EXPECT_EQ(bad.body["fields"]["saat"], "Saat SS:DD biçiminde olmalı (ör. 10:45).");
  EXPECT_EQ(bad.body["fields"]["tarih"], "Tarih bugünden sonra olamaz.");
  // From here on the incident has a later step. Its date may be moved only up to the 17th, the day
  // on which the defence was requested, so the 18th is refused and the 13th is taken.
  ASSERT_EQ(step(case_id, "savunma-istemi", {{"tarih", "2026-11-17"}}).status, 200);
  const Reply late = call("PUT", path, {{"tarih", "2026-11-18"}, {"surum", surum + 1}});
  ASSERT_EQ(late.status, 400);
  EXPECT_EQ(late.body["fields"]["tarih"], "Olay tarihi, savunmanın istendiği 17.11.2026 tarihinden sonra olamaz.");
  const Reply earlier = call("PUT", path, {{"tarih", "2026-11-13"}, {"surum", surum + 1}});
  ASSERT_EQ(earlier.status, 200) << earlier.body;
  EXPECT_EQ(get_case(case_id)["olay"]["tarih"], "2026-11-13");
  const Json dated = call("GET", "/api/v1/degisiklikler/?tablo=olay").body["degisiklikler"][0];
  // Only the date changed in the last edit, so only the date is logged, and an edit without a
  // reason has null there.
  EXPECT_EQ(dated["eski_degerler"], Json::parse(R"({"tarih":"2026-11-16"})"));
  EXPECT_EQ(dated["neden"], nullptr);  // none given
}

TEST_F(RecordsApi, AStudentAddedByMistakeIsWithdrawnBeforeTheDecisionAndKept) {
  // The three rows stop at the three stages before a decision: nothing asked yet, defence awaited,
  // and defence given. A withdrawal is possible in each, and the log must name the stage that the
  // case had.
  const struct {
    const char* number;
    std::vector<std::pair<std::string, Json>> steps;  // taken before the withdrawal
    const char* stage;
  } cases[] = {
      {"1301", {}, "savunma_istenecek"},
      {"1302", {{"savunma-istemi", {{"tarih", "2026-11-16"}}}}, "savunma_bekleniyor"},
      {"1303",
       {{"savunma-istemi", {{"tarih", "2026-11-16"}}}, {"savunma", {{"tarih", "2026-11-17"}, {"metin", "Ben yoktum."}}}},
       "karar_bekleniyor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    const auto mistaken = add_student(c.number, "Can", "Er")["id"].get<std::int64_t>();
    // The number is the first student's with a 9 added, so it differs from the others in the test.
    const auto other = add_student(std::string(c.number) + "9", "Nil", "Ak")["id"].get<std::int64_t>();
    // The two ids are in the order of the students, so ids[0] is the case to be withdrawn and
    // ids[1] the one that must go on untouched.
    const auto ids = add_incident({mistaken, other});
    const auto id = ids[0];
    for (const auto& [name, body] : c.steps) ASSERT_EQ(step(id, name, body).status, 200);
    ASSERT_EQ(get_case(id)["asama"], c.stage);

    // A withdrawal without a reason is refused before anything changes; the next call succeeds on
    // the same case.
    const Reply no_reason = step(id, "geri-al", Json::object());
    ASSERT_EQ(no_reason.status, 400);
    EXPECT_EQ(no_reason.body["fields"]["neden"], "Bu alan boş bırakılamaz.");

    const Reply withdrawn = step(id, "geri-al", {{"neden", "Olayda yoktu; yanlışlıkla eklendi."}});
    ASSERT_EQ(withdrawn.status, 200) << withdrawn.body;
    EXPECT_EQ(withdrawn.body["asama"], "geri_alindi");
    EXPECT_EQ(withdrawn.body["geri_alma"], Json::parse(R"({"tarih":"2026-11-20","neden":"Olayda yoktu; yanlışlıkla eklendi."})"));
    EXPECT_EQ(get_case(ids[1])["asama"], "savunma_istenecek");  // the other student's case goes on
    const Json log = case_log(id);
    EXPECT_EQ(log[0]["islem"], "geri_al");
    EXPECT_EQ(log[0]["eski_degerler"]["asama"], c.stage);
    EXPECT_EQ(log[0]["neden"], "Olayda yoktu; yanlışlıkla eklendi.");

    // No step is taken on a withdrawn case, a second withdrawal included.
    for (const auto& [name, body] :
         std::vector<std::pair<std::string, Json>>{{"savunma-istemi", {{"tarih", "2026-11-18"}}},
                                                   {"savunma", {{"vermedi", true}}},
                                                   {"duzeltme", {{"alan", "karar"}, {"degerler", {{"gun", 1}}}, {"neden", "x"}}}}) {
      // step sends the current version, so the refusal comes from the stage of the case. Each of
      // these bodies is of the usual form, which shows that the withdrawal is looked at before the
      // contents of the step.
      const Reply refused = step(id, name, body);
      EXPECT_EQ(refused.status, 409) << name;
      EXPECT_EQ(refused.body["message"], "Bu öğrenci olaydan geri alındı; vakada başka adım atılamaz.") << name;
    }
    const Reply again = step(id, "geri-al", {{"neden", "Yine"}});
    EXPECT_EQ(again.status, 409);
    // A repeated withdrawal gets a message of its own, which tells the user that the wish has
    // already been met.
    EXPECT_EQ(again.body["message"], "Bu öğrenci olaydan zaten geri alındı.");
    EXPECT_EQ(get_case(id)["asama"], "geri_alindi");
  }
  // Kept, listed under its own stage and left out of the year's counts.
  EXPECT_EQ(call("GET", "/api/v1/vakalar/?asama=geri_alindi").body["vakalar"].size(), 3u);
  const Json summary = call("GET", "/api/v1/ozet/?yil=2026-2027").body;
  EXPECT_FALSE(summary["asamalara_gore"].contains("geri_alindi"));
  // Six cases were made in 10-B and three of them withdrawn, which leaves three in the count. A
  // withdrawn case stays out of the statistics although it is still in the table, and the database
  // refuses to delete it.
  EXPECT_EQ(summary["sinifa_gore"], Json::parse(R"([{"sinif":"10-B","sayi":3}])"));
  framework::Connection raw(data / "db.sqlite3");
  EXPECT_THROW(raw.execute("DELETE FROM cases"), framework::DatabaseError);
}

TEST_F(RecordsApi, AfterTheDecisionAWithdrawalIsRefusedAndPointsAtTheCorrection) {
  // The case is decided but not yet approved, so it is the decision itself that ends the
  // possibility of a withdrawal, and not a later step. The message points to the correction, the
  // way that is still open.
  const auto id = decided_case("1310");
  const Reply refused = step(id, "geri-al", {{"neden", "Yanlışlıkla eklendi."}});
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body["code"], "asama");
  EXPECT_EQ(refused.body["message"],
            "Kurul karar verdiği için öğrenci artık geri alınamaz. Karardaki bir yanlışı vakadaki \"Düzelt\" ile "
            "düzeltin.");
  EXPECT_EQ(get_case(id)["asama"], "onay_bekleniyor");
  EXPECT_EQ(get_case(id)["geri_alma"], nullptr);
}

TEST_F(RecordsApi, AnArchivedStudentComesBackWithTheSameNumberAndRecord) {
  // The case is added before the student is archived, so that the test can see at the end that it
  // still belongs to the same record.
  const Json student = add_student("1401", "Deniz", "Şahin");
  const auto id = student["id"].get<std::int64_t>();
  const auto case_id = add_incident({id})[0];
  const std::string base = "/api/v1/ogrenciler/" + std::to_string(id) + "/";
  ASSERT_EQ(call("POST", base + "arsivle/", {{"neden", "Nakil gitti."}, {"surum", student["surum"]}}).status, 200);

  // A new entry or an import with that number is answered with the
  // archived student, for the page to offer bringing them back.
  const Reply entry = call("POST", "/api/v1/ogrenciler/",
                           {{"ogrenci_no", "1401"}, {"ad", "Deniz"}, {"soyad", "Şahin"}, {"sinif", "11-A"}});
  // A number held by an archived student is answered with 409 and that student's data, not with
  // the 400 for a number in use. A client can tell the two apart by the code and offer the way
  // back.
  ASSERT_EQ(entry.status, 409);
  EXPECT_EQ(entry.body["code"], "arsivdeki_ogrenci");
  EXPECT_EQ(entry.body["message"],
            "Bu numara arşivdeki bir öğrenciye ait. Yeni kayıt açmak yerine öğrenciyi arşivden çıkarabilirsiniz.");
  EXPECT_EQ(entry.body["arsivdeki_ogrenci"]["id"], id);
  EXPECT_EQ(entry.body["arsivdeki_ogrenci"]["ad"], "Deniz");
  const Json rows = {{"satirlar", {{{"ogrenci_no", "1401"}, {"ad", "Deniz"}, {"soyad", "Şahin"}, {"sinif", "11-A"}}}}};
  const Reply tried = call("POST", "/api/v1/ogrenciler/ice-aktar/?deneme=1", rows);
  // In an import the same finding is an error of the row, with the code and the student's id, so
  // the dry run shows it before anything is sent for good. The real import refuses the list.
  ASSERT_EQ(tried.status, 200);
  ASSERT_EQ(tried.body["satir_hatalari"].size(), 1u);
  EXPECT_EQ(tried.body["satir_hatalari"][0]["kod"], "arsivdeki_ogrenci");
  EXPECT_EQ(tried.body["satir_hatalari"][0]["ogrenci_id"], id);
  EXPECT_EQ(call("POST", "/api/v1/ogrenciler/ice-aktar/", rows).status, 400);
  EXPECT_EQ(call("GET", "/api/v1/ogrenciler/?arsiv=1").body["toplam"], 1);

  // Read again, since archiving has changed the version. One less than the current value is
  // therefore a version that was valid once and is stale now.
  const std::int64_t surum = call("GET", base).body["surum"];
  EXPECT_EQ(call("POST", base + "arsivden-cikar/", {{"surum", surum - 1}}).body["code"], "surum_catismasi");
  const Reply back = call("POST", base + "arsivden-cikar/", {{"neden", "Okula geri döndü."}, {"surum", surum}});
  ASSERT_EQ(back.status, 200) << back.body;
  EXPECT_EQ(back.body["arsivde"], false);
  EXPECT_EQ(back.body["arsiv_nedeni"], nullptr);
  EXPECT_EQ(back.body["ogrenci_no"], "1401");
  // The student came back as the same record with the same id, so the earlier case is still
  // attached.
  EXPECT_EQ(get_case(case_id)["ogrenci"]["id"], id);
  const Json log = call("GET", "/api/v1/degisiklikler/?tablo=ogrenci&kayit_id=" + std::to_string(id)).body["degisiklikler"];
  EXPECT_EQ(log[0]["islem"], "arsivden_cikar");
  // The log keeps the state that was undone, including the reason for the archiving, which the
  // student's record no longer has.
  EXPECT_EQ(log[0]["eski_degerler"], Json::parse(R"({"arsivde":true,"arsiv_nedeni":"Nakil gitti."})"));
  EXPECT_EQ(log[0]["neden"], "Okula geri döndü.");

  // The version sent is the current one, so the refusal is about the state: a student who is not
  // in the archive cannot be taken out of it.
  const Reply twice = call("POST", base + "arsivden-cikar/", {{"surum", back.body["surum"]}});
  EXPECT_EQ(twice.status, 409);
  EXPECT_EQ(twice.body["code"], "arsivde_degil");
  EXPECT_EQ(twice.body["message"], "Bu öğrenci arşivde değil.");
  // Back in the school, the number is simply taken again.
  const Reply taken = call("POST", "/api/v1/ogrenciler/",
                           {{"ogrenci_no", "1401"}, {"ad", "Ece"}, {"soyad", "Kılıç"}, {"sinif", "11-A"}});
  // The same request was answered with 409 while the student was archived. Now the number belongs
  // to an active student and the ordinary field error returns.
  EXPECT_EQ(taken.status, 400);
  EXPECT_EQ(taken.body["fields"]["ogrenci_no"], "Bu numarayla kayıtlı bir öğrenci zaten var.");
}

// Works out what a schema demands of {}. The plain required list always applies. An if that
// requires a member fails for an empty object, so its else branch applies and adds that branch's
// fields. An if without a required list would be fulfilled by {}, and the else branch must then be
// left out, which is what the middle condition is for.
std::set<std::string> required_for_empty_body(const Json& schema) {
  std::set<std::string> out;
  for (const auto& name : schema.value("required", Json::array())) out.insert(name.get<std::string>());
  if (schema.contains("if") && !schema["if"].value("required", Json::array()).empty() && schema.contains("else")) {
    for (const auto& name : schema["else"].value("required", Json::array())) out.insert(name.get<std::string>());
  }
  return out;
}

TEST_F(RecordsApi, AnEmptyBodyIsRefusedOnExactlyTheFieldsTheDescriptionRequires) {
  // Reads the description from the copied backend, the one that this application was started with.
  const Json doc = Json::parse(testsupport::read_file(records::openapi_file_in(backend)));
  const Json& schemas = doc["components"]["schemas"];
  // Counts the routes that were really compared. Each continue below skips one, and without the
  // count a change in the description that made all of them skip would leave a test that passes
  // without checking anything.
  int checked = 0;
  for (const auto& [path, item] : doc["paths"].items()) {
    for (const char* method : {"post", "put"}) {
      if (!item.contains(method)) continue;
      const Json& operation = item[method];
      // Taking a backup reads no body and so refuses none.
      if (!operation["responses"].contains("400")) continue;
      // Only the refusals coded "gecersiz" name their fields; the password
      // and backup routes answer with one code per rule instead.
      const Json codes = operation["responses"]["400"]["content"]["application/json"]["schema"]["allOf"][1]
                                  ["properties"]["code"]["enum"];
      if (codes != Json::array({"gecersiz"})) continue;
      // The body's schema is given as a reference; the part after the last slash is its name in
      // the list of schemas.
      std::string ref = operation["requestBody"]["content"]["application/json"]["schema"]["$ref"];
      const Json& schema = schemas[ref.substr(ref.rfind('/') + 1)];
      std::string target = path;
      // No record with id 1 exists in this new database. The routes must still answer 400, so the
      // body is checked before the record is looked for.
      if (const auto brace = target.find("{id}"); brace != std::string::npos) target.replace(brace, 4, "1");
      std::string upper = method;
      for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

      const Reply reply = call(upper, target, Json::object());
      ASSERT_EQ(reply.status, 400) << upper << " " << path << " " << reply.body;
      std::set<std::string> refused;
      for (const auto& [field, message] : reply.body["fields"].items()) refused.insert(field);
      // Compared in both directions: a field that is refused but not described fails, and so does
      // one that is described as required but not refused.
      EXPECT_EQ(refused, required_for_empty_body(schema)) << upper << " " << path;
      ++checked;
    }
  }
  // Every records route that takes a body: the school, students (add,
  // update, import, archive, out of the archive), incidents (add, edit), the
  // ten case steps and the board.
  EXPECT_EQ(checked, 19);
}

// The operations of the description as ("/path/", "METHOD").
std::set<std::pair<std::string, std::string>> documented_operations(const Json& doc) {
  // The description writes methods in small letters and the router in capitals, so they are raised
  // here to make the two comparable. Paths are kept as written, with {id} as the place holder. A
  // set is returned, so the order in the file plays no part.
  std::set<std::pair<std::string, std::string>> out;
  for (const auto& [path, item] : doc["paths"].items()) {
    for (const auto& [method, operation] : item.items()) {
      if (method == "parameters") continue;  // shared by the path's operations
      std::string upper = method;
      for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      out.emplace(path, upper);
    }
  }
  return out;
}

TEST(RecordsOpenApiTest, TheDescriptionAndTheRecordsRouterNameTheSameOperations) {
  // Uses the backend folder of the sources directly, because this test needs neither a database
  // nor a running application: it compares two lists of names.
  const fs::path file = records::openapi_file_in(testsupport::source_root() / "backend");
  const Json doc = Json::parse(testsupport::read_file(file));
  EXPECT_EQ(doc["openapi"], "3.1.0");
  std::set<std::pair<std::string, std::string>> documented;
  for (const auto& operation : documented_operations(doc)) {
    // The security, set-up and backup routes are other apps' (served below).
    if (!operation.first.starts_with("/api/v1/guvenlik/") && !operation.first.starts_with("/api/v1/setup/") &&
        !operation.first.starts_with("/api/v1/yedekler/")) {
      documented.insert(operation);
    }
  }
  // A router of its own holds the records routes and nothing else, which is why the operations of
  // the other parts are left out of the documented set above.
  framework::Router router;
  records::add_records_routes(router, file);
  std::set<std::pair<std::string, std::string>> routed;
  for (const auto& [path, methods] : router.routes()) {
    for (const auto& method : methods) routed.emplace(path, method);
  }
  // Equality of the sets finds both a route that is not described and a description without a
  // route.
  EXPECT_EQ(documented, routed);
}

TEST_F(RecordsApi, EveryDocumentedOperationIsServedByTheApplication) {
  const Json doc = Json::parse(testsupport::read_file(records::openapi_file_in(backend)));
  // Goes through all documented operations, those of the other parts included, and asks the fully
  // built application. What a route answers is not examined; it only has to be the route that
  // answers and not the router.
  for (const auto& [path, method] : documented_operations(doc)) {
    std::string target = path;
    if (const auto brace = target.find("{id}"); brace != std::string::npos) target.replace(brace, 4, "1");
    // A GET is sent without a body and the others with {}, which lets them reach their own checks
    // without changing much.
    const Reply reply = call(method, target, method == "GET" ? Json(nullptr) : Json::object());
    // The answer has to be an object before its code can be read with a default, and the test
    // stops here if it is not. A record that is missing has the code bulunamadi, different from
    // the router's not_found, so id 1 not existing does no harm.
    ASSERT_TRUE(reply.body.is_object()) << method << " " << path;
    // The router's own answers for an unknown path or method.
    EXPECT_NE(reply.body.value("code", ""), "not_found") << method << " " << path;
    EXPECT_NE(reply.body.value("code", ""), "method_not_allowed") << method << " " << path;
  }
}

}  // namespace
