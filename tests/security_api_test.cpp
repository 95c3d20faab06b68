/*
 * Calls the password service directly with request objects, with no server in between, and checks
 * its answers against the files and the key state they leave behind. Setting a password stores a
 * record and a backup key file and loads the data key; unlocking loads that key again from the
 * record. The loaded key belongs to the process and not to the service, so tests unload it to
 * clear old state or to imitate a new launch. Unlocking needs a password set earlier in the same
 * data folder.
 */
#include "backend/records/security_api.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "backend/shared/security/security_store.hpp"
#include "backup_format/backup_crypto.hpp"
#include "desktop/logging_setup.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/test_keys.hpp"
#include "tests/support/test_support.hpp"

namespace security = backend::shared::security;

namespace crypto = backend::shared::crypto;
namespace fs = std::filesystem;
using testsupport::SMALL_COST;
using testsupport::TempDir;

namespace {

class SecurityApiTest : public ::testing::Test {
 protected:
  void SetUp() override { crypto::unload_key(); }
  void TearDown() override { crypto::unload_key(); }

  // Picks the handler by comparing text, because comparing two char pointers would compare
  // addresses. A path other than the unlock path goes to set_password.
  framework::Response post(const char* path, const std::string& body) {
    const framework::Request request("POST", path, {{"Content-Type", "application/json"}}, body);
    return std::string_view(path) == records::SECURITY_UNLOCK_PATH ? service.unlock(request)
                                                                    : service.set_password(request);
  }
  nlohmann::json state() {
    return nlohmann::json::parse(service.status(framework::Request("GET", records::SECURITY_STATUS_PATH)).body);
  }

  // Members are initialised in the order of declaration: data is built from dir and service from
  // data, so these must stay in this order.
  TempDir dir;
  fs::path data = dir / "data";
  // SMALL_COST keeps key derivation cheap, and the fixed date makes the name of an archived file
  // predictable: guvenlik-arsiv-2025-03-01.json.
  records::SecurityService service{data, SMALL_COST, [] { return std::chrono::year{2025} / 3 / 1; }};
  // Every line logged, to show what never reaches the log.
  testsupport::LogCapture log{"orlavex.backend"};
};

std::string message_of(const framework::Response& response) {
  return nlohmann::json::parse(response.body).at("message").get<std::string>();
}

}  // namespace

TEST_F(SecurityApiTest, SettingThePasswordOpensTheDataKeyAndReadiesBackups) {
  EXPECT_EQ(state(), nlohmann::json::parse(R"({"parola_kurulu":false,"acik":false,"yedekleme_hazir":false})"));

  const framework::Response set =
      post(records::SECURITY_PASSWORD_PATH, R"({"parola":"okul disiplin 2025","parola_tekrar":"okul disiplin 2025"})");
  ASSERT_EQ(set.status, 201) << set.body;
  EXPECT_EQ(nlohmann::json::parse(set.body),
            nlohmann::json::parse(R"({"parola_kurulu":true,"acik":true,"yedekleme_hazir":true})"));
  // "okul" is the first word of the password, so looking for it also catches a partial copy. The
  // stored file and the log get the same search below.
  EXPECT_EQ(set.body.find("okul"), std::string::npos);

  // The stored record, the field key and the backup key file agree.
  const auto record = security::load_security(data);
  ASSERT_TRUE(record);
  // open_data_key throws on a wrong password, so getting past this line shows that the record
  // opens with the one just set.
  const crypto::SecretBytes key = security::open_data_key(*record, "okul disiplin 2025");
  EXPECT_TRUE(crypto::key_loaded());
  EXPECT_EQ(backup_format::load_public_key(data).bytes, record->backup_public_key);
  EXPECT_EQ(testsupport::read_file(data / "guvenlik.json").find("okul"), std::string::npos);
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("okul"), std::string::npos) << line;
  (void)key;
}

TEST_F(SecurityApiTest, LaterRunsStartLockedAndOpenOnlyWithTheRightPassword) {
  ASSERT_EQ(post(records::SECURITY_PASSWORD_PATH, R"({"parola":"okul disiplin 2025"})").status, 201);
  const std::string key_file = testsupport::read_file(data / "yedekleme.json");
  crypto::unload_key();  // as a new launch finds it
  EXPECT_EQ(state()["acik"], false);
  // Backups stay ready while the data key is locked, since the backup key file is still on disk.
  EXPECT_EQ(state()["yedekleme_hazir"], true);

  const framework::Response wrong = post(records::SECURITY_UNLOCK_PATH, R"({"parola":"okul disiplin 2024"})");
  EXPECT_EQ(wrong.status, 403);
  EXPECT_EQ(message_of(wrong), "Parola yanlış.");
  EXPECT_FALSE(crypto::key_loaded());

  const framework::Response right = post(records::SECURITY_UNLOCK_PATH, R"({"parola":"okul disiplin 2025"})");
  EXPECT_EQ(right.status, 200) << right.body;
  EXPECT_TRUE(crypto::key_loaded());
  EXPECT_EQ(testsupport::read_file(data / "yedekleme.json"), key_file);
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("okul"), std::string::npos) << line;
}

TEST_F(SecurityApiTest, ChangeNeedsTheCurrentPasswordKeepsTheDataKeyAndArchivesTheOldFile) {
  ASSERT_EQ(post(records::SECURITY_PASSWORD_PATH, R"({"parola":"okul disiplin 2025"})").status, 201);
  const std::string first_file = testsupport::read_file(data / "guvenlik.json");
  const std::string key_file = testsupport::read_file(data / "yedekleme.json");

  // A missing current password is a bad request (400), a wrong one is a refusal (403). The stored
  // file is compared after both attempts.
  const framework::Response no_current = post(records::SECURITY_PASSWORD_PATH, R"({"parola":"yeni parola 2026"})");
  EXPECT_EQ(no_current.status, 400);
  EXPECT_EQ(message_of(no_current), "Parolayı değiştirmek için mevcut parolayı da girin.");
  const framework::Response wrong_current = post(
      records::SECURITY_PASSWORD_PATH, R"({"parola":"yeni parola 2026","mevcut_parola":"okul disiplin 2024"})");
  EXPECT_EQ(wrong_current.status, 403);
  EXPECT_EQ(message_of(wrong_current), "Mevcut parola yanlış.");
  EXPECT_EQ(testsupport::read_file(data / "guvenlik.json"), first_file);

  const framework::Response changed = post(
      records::SECURITY_PASSWORD_PATH, R"({"parola":"yeni parola 2026","mevcut_parola":"okul disiplin 2025"})");
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(testsupport::read_file(data / "guvenlik-arsiv-2025-03-01.json"), first_file);
  // The public backup key comes from the data key, which a change keeps, so this file stays the
  // same byte for byte.
  EXPECT_EQ(testsupport::read_file(data / "yedekleme.json"), key_file);
  const auto old_record = security::parse_security(first_file);
  const auto new_record = security::load_security(data);
  // A change wraps the same data key under the new password, so what was encrypted with that key
  // stays readable. The archived record still opens with the old password; the new record does
  // not.
  EXPECT_EQ(security::open_data_key(*new_record, "yeni parola 2026"),
            security::open_data_key(old_record, "okul disiplin 2025"));
  EXPECT_THROW(security::open_data_key(*new_record, "okul disiplin 2025"), security::WrongPasswordError);
}

TEST_F(SecurityApiTest, BadRequestsAndWeakPasswordsAreRefusedInTurkishAndChangeNothing) {
  struct Case {
    const char* path;
    std::string body;
    int status;
    std::string message;
  };
  // Nested far past the limit; refused before any value is built.
  const std::string deep = R"({"parola":)" + std::string(150000, '[') + std::string(150000, ']') + "}";
  const std::string too_deep = "İstek okunamadı; iç içe en çok 64 düzey liste ya da nesne olabilir.";
  // No case may succeed: the 409 in the last one depends on no password having been set, and so do
  // the checks after the loop. The deep body has 150000 nested lists against a limit of 64 levels.
  const std::vector<Case> cases = {
      {records::SECURITY_PASSWORD_PATH, "parola=abc", 400, "İstek okunamadı; bir JSON nesnesi bekleniyor."},
      {records::SECURITY_PASSWORD_PATH, deep, 400, too_deep},
      {records::SECURITY_UNLOCK_PATH, deep, 400, too_deep},
      {records::SECURITY_PASSWORD_PATH, R"({"parola":12345678901})", 400, "İstek okunamadı; parola metin olmalı."},
      {records::SECURITY_PASSWORD_PATH, R"({})", 400, "Parola boş olamaz."},
      {records::SECURITY_PASSWORD_PATH, R"({"parola":"kısa"})", 400, "Parola çok kısa; en az 10 karakter olmalı."},
      {records::SECURITY_PASSWORD_PATH, R"({"parola":"okul disiplin 2025","parola_tekrar":"okul disiplin"})", 400,
       "Parola ile tekrarı aynı değil."},
      {records::SECURITY_UNLOCK_PATH, R"({"parola":"okul disiplin 2025"})", 409,
       "Uygulama parolası henüz kurulmamış; önce parolayı kurun."},
  };
  for (const Case& c : cases) {
    const framework::Response response = post(c.path, c.body);
    EXPECT_EQ(response.status, c.status) << c.body.substr(0, 40);
    EXPECT_EQ(message_of(response), c.message) << c.body.substr(0, 40);
    EXPECT_EQ(response.header("Cache-Control"), "no-store");
  }
  EXPECT_FALSE(fs::exists(data / "guvenlik.json"));
  EXPECT_FALSE(fs::exists(data / "yedekleme.json"));
  EXPECT_FALSE(crypto::key_loaded());
}

// A password request that finds another one deriving its key is answered at
// once with 429 instead of waiting on a server worker; the status route never
// waits, and the first request still completes.
TEST(SecurityApiBusyTest, ASecondPasswordRequestDuringADerivationGets429AtOnce) {
  // There is no fixture here, so the test clears the process-wide key itself, at the start and at
  // the end.
  crypto::unload_key();
  TempDir dir;
  std::mutex mutex;
  std::condition_variable changed;
  // inside tells the main thread that the first request has reached the date callback; release
  // lets that request go on. Both are guarded by mutex, and changed signals in both directions.
  bool inside = false;
  bool release = false;
  // Asked for the date while the first request holds the password lock.
  records::SecurityService service{dir / "data", SMALL_COST, [&] {
                                     // Runs on the thread of the request. The wait below gives up
                                     // the mutex while it blocks, so the main thread can take it
                                     // to read inside and set release. As release stays true, a
                                     // later call would pass straight through.
                                     std::unique_lock lock(mutex);
                                     inside = true;
                                     changed.notify_all();
                                     changed.wait(lock, [&] { return release; });
                                     return std::chrono::year{2025} / 3 / 1;
                                   }};
  const auto request = [](const char* path, const char* body) {
    return framework::Request("POST", path, {{"Content-Type", "application/json"}}, body);
  };
  std::thread first([&] {
    const auto set = service.set_password(request(records::SECURITY_PASSWORD_PATH, R"({"parola":"okul disiplin 2025"})"));
    EXPECT_EQ(set.status, 201) << set.body;
  });
  {
    // The predicate covers a notification sent before this wait begins. After this block the first
    // request is known to hold the password lock.
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return inside; });
  }
  // Called on the main thread, which sets release only further down: if either call waited for the
  // lock, the test would hang here.
  const framework::Response second[] = {
      service.set_password(request(records::SECURITY_PASSWORD_PATH, R"({"parola":"baska bir parola 2025"})")),
      service.unlock(request(records::SECURITY_UNLOCK_PATH, R"({"parola":"okul disiplin 2025"})")),
  };
  for (const auto& answer : second) {
    EXPECT_EQ(answer.status, 429);
    EXPECT_EQ(nlohmann::json::parse(answer.body).at("message"),
              "Başka bir parola işlemi sürüyor; birkaç saniye sonra yeniden deneyin.");
    EXPECT_EQ(answer.header("Retry-After"), "2");
  }
  EXPECT_EQ(service.status(framework::Request("GET", records::SECURITY_STATUS_PATH)).status, 200);
  {
    // Set under the mutex, so the change cannot fall between the waiting thread's check of release
    // and its going to sleep.
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  first.join();
  // This password opens the record, so the first request won and the refused one stored nothing.
  const auto later = service.unlock(request(records::SECURITY_UNLOCK_PATH, R"({"parola":"okul disiplin 2025"})"));
  EXPECT_EQ(later.status, 200) << later.body;
  crypto::unload_key();
}
