/*
 * Checks the record that keeps a data key wrapped under a password: sealing it, turning it into
 * one line of JSON, reading that back strictly and opening it again. Other tests follow the record
 * through the data folder, where storing a new one archives the old one by date. The same data key
 * is sealed throughout, so records under different passwords can be compared by the key they open
 * to. Password rules are tested by themselves, without a record.
 */
#include "backend/shared/security/security_store.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "backup_format/backup_crypto.hpp"
#include "base/base64.hpp"
#include "data/backup.hpp"
#include "tests/support/test_keys.hpp"
#include "tests/support/test_support.hpp"

namespace security = backend::shared::security;

namespace crypto = backend::shared::crypto;
namespace fs = std::filesystem;
using security::SecurityRecord;
using testsupport::SMALL_COST;
using testsupport::TempDir;

namespace {

constexpr auto DAY = std::chrono::year{2025} / 3 / 1;

crypto::SecretBytes data_key() { return testsupport::key_of(0x40); }

// Starts from a valid record and changes one place, so a refusal can be put down to that change.
std::string mutated(const SecurityRecord& record, const std::function<void(nlohmann::json&)>& change) {
  nlohmann::json document = nlohmann::json::parse(security::serialize_security(record));
  change(document);
  return document.dump();
}

// The std::string constructor can repeat a char but not a letter of two bytes such as "ş".
std::string repeated(const std::string& text, std::size_t times) {
  std::string result;
  for (std::size_t i = 0; i < times; ++i) result += text;
  return result;
}

}  // namespace

TEST(SecurityStore, SealedRecordRoundTripsThroughItsTextAndOpensOnlyWithItsPassword) {
  const SecurityRecord record = security::seal_data_key("doğru at pil zımba", data_key(), SMALL_COST);
  const std::string text = security::serialize_security(record);

  // The documented shape: one line, the members in order, no secrets.
  const nlohmann::ordered_json document = nlohmann::ordered_json::parse(text);
  // ordered_json keeps the members in the order of the text; the plain json type would sort them
  // by name and hide a wrong order.
  std::vector<std::string> names;
  for (const auto& item : document.items()) names.push_back(item.key());
  EXPECT_EQ(names, (std::vector<std::string>{"surum", "kdf", "argon2", "tuz", "sarma", "sarili_anahtar",
                                             "yedek_acik_anahtar"}));
  EXPECT_EQ(document["surum"], 1);
  EXPECT_EQ(document["argon2"], nlohmann::ordered_json::parse(R"({"zaman":1,"bellek_kib":64,"paralellik":1})"));
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.find("doğru"), std::string::npos);
  // The public backup key is derived from the data key, so the expected value can be worked out
  // here without the password.
  EXPECT_EQ(document["yedek_acik_anahtar"],
            base::base64_encode(backup_format::public_key_bytes(backup_format::ByteView(data_key().data(), data_key().size())),
                                base::Base64Alphabet::Standard));

  const SecurityRecord parsed = security::parse_security(text);
  EXPECT_EQ(parsed, record);
  EXPECT_EQ(security::open_data_key(parsed, "doğru at pil zımba"), data_key());
  EXPECT_THROW(security::open_data_key(parsed, "doğru at pil zımbA"), security::WrongPasswordError);
}

TEST(SecurityStore, ParserRefusesEverythingButItsOwnFormat) {
  const SecurityRecord record = security::seal_data_key("bir parola daha", data_key(), SMALL_COST);
  const char* const damaged = "Güvenlik dosyası okunamadı; biçimi bozuk.";
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  };
  // "AAAA" is valid Base64 for three bytes, so it tests the length check, while "!!!!" does not
  // decode at all. A memory cost of 2^40 KiB would ask for 2^50 bytes, one PiB. Only the newer
  // version has a message of its own.
  const std::vector<Case> cases = {
      {"not JSON", "guvenlik", damaged},
      {"an array", "[1]", damaged},
      {"newer version", mutated(record, [](auto& d) { d["surum"] = 2; }),
       "Güvenlik dosyası bu programdan yeni bir sürümle yazılmış."},
      {"version as text", mutated(record, [](auto& d) { d["surum"] = "1"; }), damaged},
      {"other KDF", mutated(record, [](auto& d) { d["kdf"] = "pbkdf2"; }), damaged},
      {"other wrapping", mutated(record, [](auto& d) { d["sarma"] = "AES-128-CBC"; }), damaged},
      {"no salt", mutated(record, [](auto& d) { d.erase("tuz"); }), damaged},
      {"short salt", mutated(record, [](auto& d) { d["tuz"] = "AAAA"; }), damaged},
      {"bad Base64", mutated(record, [](auto& d) { d["sarili_anahtar"] = "!!!!"; }), damaged},
      {"short public key", mutated(record, [](auto& d) { d["yedek_acik_anahtar"] = "AAAA"; }), damaged},
      // A forged cost must not make a reader allocate without bound.
      {"huge memory", mutated(record, [](auto& d) { d["argon2"]["bellek_kib"] = 1ull << 40; }), damaged},
      {"zero passes", mutated(record, [](auto& d) { d["argon2"]["zaman"] = 0; }), damaged},
      {"negative lanes", mutated(record, [](auto& d) { d["argon2"]["paralellik"] = -1; }), damaged},
  };
  for (const Case& c : cases) {
    // A try block instead of EXPECT_THROW, because the message matters as well as the type.
    // Another type of exception is not caught and fails the test.
    try {
      security::parse_security(c.text);
      ADD_FAILURE() << c.what << " was accepted";
    } catch (const security::SecurityFormatError& error) {
      EXPECT_STREQ(error.what(), c.message) << c.what;
    }
  }
}

TEST(SecurityStore, RecordPiecedTogetherFromTwoInstallationsIsNoticedOnOpening) {
  SecurityRecord record = security::seal_data_key("ortak bir parola", data_key(), SMALL_COST);
  // One flipped bit makes the public key disagree with the data key. The password is right, so the
  // error concerns the format; it shows up on opening, when the data key is at hand to compare.
  record.backup_public_key[0] ^= 1;
  EXPECT_THROW(security::open_data_key(record, "ortak bir parola"), security::SecurityFormatError);
}

TEST(SecurityStore, ChangeArchivesThePreviousFileByDateAndWritesTheNewOneWhole) {
  TempDir dir;
  const fs::path data = dir / "data";
  const SecurityRecord first = security::seal_data_key("ilk parola 123", data_key(), SMALL_COST);
  security::store_security(data, first, DAY);
  EXPECT_EQ(testsupport::read_file(data / "guvenlik.json"), security::serialize_security(first));
  EXPECT_FALSE(fs::exists(data / "guvenlik-arsiv-2025-03-01.json"));
  EXPECT_EQ(security::load_security(data), first);

  const SecurityRecord second = security::seal_data_key("ikinci parola 456", data_key(), SMALL_COST);
  // The archive is named after the date given to this call, the day of the change, and holds the
  // previous text unaltered.
  security::store_security(data, second, DAY);
  EXPECT_EQ(testsupport::read_file(data / "guvenlik-arsiv-2025-03-01.json"), security::serialize_security(first));
  EXPECT_EQ(security::load_security(data), second);
  // The launcher embeds the current file in every backup.
  const backup_format::ByteBuffer embedded = data::recovery_metadata(data);
  EXPECT_EQ(std::string(embedded.begin(), embedded.end()), security::serialize_security(second));
  EXPECT_FALSE(fs::exists(data / "guvenlik.json.tmp"));

  // Without the current file the launcher falls back to the newest archive,
  // which still opens the same data key with its own password.
  fs::remove(data / "guvenlik.json");
  const backup_format::ByteBuffer fallback = data::recovery_metadata(data);
  const SecurityRecord archived = security::parse_security(std::string(fallback.begin(), fallback.end()));
  EXPECT_EQ(security::open_data_key(archived, "ilk parola 123"), data_key());
  // load_security does not fall back to an archive as recovery_metadata does; without the current
  // file it reports no record.
  EXPECT_EQ(security::load_security(data), std::nullopt);
}

TEST(SecurityStore, FailedWriteLeavesTheCurrentFileAsItWas) {
  TempDir dir;
  const fs::path data = dir / "data";
  const SecurityRecord first = security::seal_data_key("ilk parola 123", data_key(), SMALL_COST);
  security::store_security(data, first, DAY);
  // A folder where the temporary file must go makes the write fail.
  fs::create_directories(data / "guvenlik.json.tmp" / "engel");
  const SecurityRecord second = security::seal_data_key("ikinci parola 456", data_key(), SMALL_COST);
  // The failure comes while the new text is still bound for the temporary name, so guvenlik.json
  // is not touched. The blocking folder is not empty, so a plain remove could not clear it away.
  EXPECT_THROW(security::store_security(data, second, std::chrono::year{2025} / 3 / 2), fs::filesystem_error);
  EXPECT_EQ(security::load_security(data), first);
}

TEST(SecurityStore, WeakPasswordsAreRefusedInTurkish) {
  struct Case {
    std::string password;
    // nullopt means the password is accepted; otherwise this is the exact refusal text.
    std::optional<std::string> refusal;
  };
  // One different letter is enough to pass the repetition rule, as with nine "ğ" and one "ş". 1023
  // "ş" and an "a" are 1024 characters in 2047 bytes and pass; 1024 "ş" and an "a" are 1025
  // characters and fail. The closing letter keeps these long passwords clear of the repetition
  // rule, so length alone decides.
  const std::vector<Case> cases = {
      {"", "Parola boş olamaz."},
      {"kısa", "Parola çok kısa; en az 10 karakter olmalı."},
      // Ten characters, fourteen bytes: letters count, not bytes.
      {"çğıöşüÇĞİÖ", std::nullopt},
      {"çğıöşüÇĞİ", "Parola çok kısa; en az 10 karakter olmalı."},
      {"aaaaaaaaaaaa", "Parola tek bir karakterin tekrarı olamaz; tahmini çok kolay."},
      // One Turkish letter repeated is as weak as one ASCII letter repeated.
      {"ğğğğğğğğğğ", "Parola tek bir karakterin tekrarı olamaz; tahmini çok kolay."},
      {"İİİİİİİİİİİİ", "Parola tek bir karakterin tekrarı olamaz; tahmini çok kolay."},
      {"ğğğğğğğğğş", std::nullopt},
      {"12345678901", "Parola yalnızca rakamlardan oluşamaz; harf de kullanın."},
      {"1234567890ı", std::nullopt},
      // The upper bound counts characters too: 1024 of them pass however many bytes they take.
      {repeated("ş", 1023) + "a", std::nullopt},
      {repeated("ş", 1024) + "a", "Parola çok uzun; en çok 1024 karakter olabilir."},
      {std::string(1025, 'x') + "y", "Parola çok uzun; en çok 1024 karakter olabilir."},
      {"okul disiplin 2025", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(security::password_refusal(c.password), c.refusal) << c.password;
}
