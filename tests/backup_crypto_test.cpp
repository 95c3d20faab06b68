#include "backup_format/backup_crypto.hpp"
#include "backup_format/backup_crypto_internal.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "data/errors.hpp"
#include "tests/support/test_support.hpp"

namespace backup_format {
namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

ByteBuffer bytes(std::string_view text) { return ByteBuffer(text.begin(), text.end()); }
std::string text(const ByteBuffer& data) { return std::string(data.begin(), data.end()); }

ByteBuffer from_hex(std::string_view hex) {
  ByteBuffer out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// The message of the BackupCryptoError that `action` raises, or a note of what
// happened instead.
std::string backup_error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const BackupCryptoError& error) {
    return error.what();
  } catch (const std::exception& error) {
    return "other error: " + base::error_repr(error);
  }
  return "no error";
}

const std::string DATA_KEY = "orlavex-test-data-key";

// Made with an independent X25519/HKDF/AES-GCM implementation: the data key
// above, one-time private key bytes 01..20, nonce 00..0b, recovery header
// {"kdf":"x"} and plaintext "SQLite format 3\0deneme". A container written
// by any other tool to this layout must open here.
const char* GOLDEN_CONTAINER =
    "4f5842414b0207a37cbc142093c8b755dc1b10e86cb426374ad16aa853ed0bdfc0b2b86d1c7c000102030405060708090a0b"
    "0000000b7b226b6466223a2278227d2b8416466c157aaf7023ba8917f426b78746b39980ab3f446f85ff940faa012c12204edb"
    "c756";
const char* GOLDEN_PUBLIC_HEX = "27c0295224508e15b1b7077f31d985216abeea4ee069cbe41f4964b74f22cf21";
const char* GOLDEN_PUBLIC_B64 = "J8ApUiRQjhWxtwd/MdmFIWq+6k7gacvkH0lkt08izyE=";

X25519PublicKey test_public_key() { return X25519PublicKey{public_key_bytes(bytes_of(DATA_KEY))}; }

TEST(BackupKeyDerivationTest, MatchesIndependentVectors) {
  // RFC 5869 test case 3 (no salt, empty info): the first 32 bytes of its output.
  const ByteBuffer ikm(22, 0x0b);
  const X25519Raw okm = detail::hkdf(ikm, {});
  EXPECT_EQ(ByteBuffer(okm.begin(), okm.end()),
            from_hex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d"));

  const X25519Raw pub = public_key_bytes(bytes_of(DATA_KEY));
  EXPECT_EQ(ByteBuffer(pub.begin(), pub.end()), from_hex(GOLDEN_PUBLIC_HEX));
  const X25519Raw empty_pub = public_key_bytes({});
  EXPECT_EQ(ByteBuffer(empty_pub.begin(), empty_pub.end()),
            from_hex("d0453d2d4285da307ed9e04bcda1d086ca8c7232b1f3f5e570a33a22042b3b77"));
}

TEST(BackupContainerTest, OpensContainerWrittenByAnotherImplementation) {
  const ByteBuffer container = from_hex(GOLDEN_CONTAINER);
  EXPECT_EQ(decrypt_bytes(container, bytes_of(DATA_KEY)), bytes(std::string("SQLite format 3\0deneme", 22)));
  EXPECT_EQ(text(embedded_recovery_metadata(container)), R"({"kdf":"x"})");
}

TEST(BackupContainerTest, RoundTripKeepsLayoutAndIsFreshEachTime) {
  struct Case {
    std::string plaintext;
    std::string header;
  } cases[] = {
      {"", ""},
      {"x", ""},
      {"", "{\"guvenlik\": 1}"},
      {std::string(100000, 'a'), std::string(300, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plaintext.size());
    const ByteBuffer container = encrypt_bytes(bytes_of(c.plaintext), test_public_key(), bytes_of(c.header));
    ASSERT_EQ(container.size(), 54 + c.header.size() + c.plaintext.size() + 16);
    EXPECT_TRUE(std::equal(MAGIC.begin(), MAGIC.end(), container.begin()));
    const std::uint32_t n = (container[50] << 24) | (container[51] << 16) | (container[52] << 8) | container[53];
    EXPECT_EQ(n, c.header.size());
    EXPECT_EQ(std::string(container.begin() + 54, container.begin() + 54 + n), c.header);
    EXPECT_EQ(text(embedded_recovery_metadata(container)), c.header);
    EXPECT_EQ(text(decrypt_bytes(container, bytes_of(DATA_KEY))), c.plaintext);

    const ByteBuffer again = encrypt_bytes(bytes_of(c.plaintext), test_public_key(), bytes_of(c.header));
    EXPECT_NE(ByteBuffer(again.begin() + 6, again.begin() + 38), ByteBuffer(container.begin() + 6, container.begin() + 38))
        << "one-time key reused";
    EXPECT_NE(ByteBuffer(again.begin() + 38, again.begin() + 50), ByteBuffer(container.begin() + 38, container.begin() + 50))
        << "nonce reused";
  }
}

TEST(BackupContainerTest, RecoveryHeaderLimitIsOneMillionBytes) {
  const ByteBuffer limit(1000000, '{');
  const ByteBuffer container = encrypt_bytes(bytes("p"), test_public_key(), limit);
  EXPECT_EQ(embedded_recovery_metadata(container), limit);
  EXPECT_EQ(text(decrypt_bytes(container, bytes_of(DATA_KEY))), "p");

  const ByteBuffer over(1000001, '{');
  EXPECT_EQ(backup_error_of([&] { encrypt_bytes(bytes("p"), test_public_key(), over); }),
            "Yedek kurtarma başlığı beklenenden büyük.");
  TempDir dir;
  EXPECT_EQ(backup_error_of([&] { encrypt_to_path(bytes("p"), dir / "a.oxbak", test_public_key(), over); }),
            "Yedek kurtarma başlığı beklenenden büyük.");
  EXPECT_FALSE(fs::exists(dir / "a.oxbak"));
  EXPECT_FALSE(fs::exists(dir / "a.oxbak.tmp"));
}

// A container whose recovery-header length field says `n`, with `tail` bytes
// after the fixed prefix.
ByteBuffer forged(std::uint32_t n, std::size_t tail) {
  ByteBuffer out(MAGIC.begin(), MAGIC.end());
  out.resize(54 + tail, 0x41);
  out[50] = static_cast<std::uint8_t>(n >> 24);
  out[51] = static_cast<std::uint8_t>(n >> 16);
  out[52] = static_cast<std::uint8_t>(n >> 8);
  out[53] = static_cast<std::uint8_t>(n);
  return out;
}

TEST(BackupContainerTest, SizeAndHeaderEdgesGiveTheirMessages) {
  const std::string not_backup = "Dosya geçerli bir Orlavex yedeği değil.";
  const std::string damaged = "Yedek başlığı bozuk veya eksik.";
  const std::string failed = "Yedek anahtarı yanlış veya dosyanın bütünlüğü bozulmuş.";
  ByteBuffer wrong_version = forged(0, 40);
  wrong_version[5] = 0x01;
  struct Case {
    std::string name;
    ByteBuffer container;
    std::string open_error;      // of decrypt_bytes
    std::string metadata_error;  // of embedded_recovery_metadata; empty: succeeds
  } cases[] = {
      {"empty", {}, not_backup, not_backup},
      {"magic alone", ByteBuffer(MAGIC.begin(), MAGIC.end()), not_backup, not_backup},
      {"54 bytes", forged(0, 0), not_backup, not_backup},
      {"sixth byte not 0x02", wrong_version, not_backup, not_backup},
      {"55 bytes: one byte after the header", forged(0, 1), failed, ""},
      {"69 bytes: 15 bytes after the header", forged(0, 15), failed, ""},
      {"70 bytes: a tag but a wrong one", forged(0, 16), failed, ""},
      {"a ten-byte header and one byte after it", forged(10, 11), failed, ""},
      {"header ends at the end", forged(10, 10), damaged, damaged},
      {"header ends past the end", forged(11, 10), damaged, damaged},
      {"largest length field", forged(0xFFFFFFFFu, 100), damaged, damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(backup_error_of([&] { decrypt_bytes(c.container, bytes_of(DATA_KEY)); }), c.open_error);
    EXPECT_EQ(backup_error_of([&] { embedded_recovery_metadata(c.container); }),
              c.metadata_error.empty() ? "no error" : c.metadata_error);
    // Reading only the start of a container file judges it the same way.
    TempDir dir;
    write_file(dir / "c.oxbak", std::string(c.container.begin(), c.container.end()));
    EXPECT_EQ(backup_error_of([&] { read_recovery_metadata(dir / "c.oxbak"); }),
              c.metadata_error.empty() ? "no error" : c.metadata_error);
    if (c.metadata_error.empty()) {
      EXPECT_EQ(read_recovery_metadata(dir / "c.oxbak"), embedded_recovery_metadata(c.container));
    }
  }
  for (std::size_t size = 55; size <= 69; ++size) {
    EXPECT_EQ(backup_error_of([&] { decrypt_bytes(forged(0, size - 54), bytes_of(DATA_KEY)); }), failed) << size;
  }
}

TEST(BackupContainerTest, EveryAlteredByteIsRefused) {
  const ByteBuffer original = encrypt_bytes(bytes("gizli kayıt"), test_public_key(), bytes("{\"h\":1}"));
  const std::size_t header_end = 54 + 7;
  struct Region {
    const char* name;
    std::size_t begin, end;
    std::vector<std::string> allowed;
  };
  const std::string failed = "Yedek anahtarı yanlış veya dosyanın bütünlüğü bozulmuş.";
  const Region regions[] = {
      {"magic", 0, 6, {"Dosya geçerli bir Orlavex yedeği değil."}},
      {"one-time key", 6, 38, {failed}},
      {"nonce", 38, 50, {failed}},
      // A longer header may run past the end before the tag is ever checked.
      {"length", 50, 54, {failed, "Yedek başlığı bozuk veya eksik."}},
      {"recovery header", 54, header_end, {failed}},
      {"ciphertext", header_end, original.size() - 16, {failed}},
      {"tag", original.size() - 16, original.size(), {failed}},
  };
  for (const Region& region : regions) {
    for (std::size_t offset = region.begin; offset < region.end; ++offset) {
      for (std::uint8_t bit : {std::uint8_t{0x01}, std::uint8_t{0x80}}) {
        ByteBuffer altered = original;
        altered[offset] ^= bit;
        const std::string error = backup_error_of([&] { decrypt_bytes(altered, bytes_of(DATA_KEY)); });
        EXPECT_NE(std::find(region.allowed.begin(), region.allowed.end(), error), region.allowed.end())
            << region.name << " byte " << offset << " bit " << int(bit) << ": " << error;
      }
    }
  }
  EXPECT_EQ(text(decrypt_bytes(original, bytes_of(DATA_KEY))), "gizli kayıt");
}

TEST(BackupContainerTest, OnlyTheMatchingDataKeyOpens) {
  const std::string keys[] = {std::string(), std::string(1, '\0'), "k", std::string(32, 'k'), std::string(1000, 'k')};
  for (const std::string& key : keys) {
    const X25519PublicKey pub{public_key_bytes(bytes_of(key))};
    const ByteBuffer container = encrypt_bytes(bytes("veri"), pub);
    for (const std::string& other : keys) {
      if (other == key) {
        EXPECT_EQ(text(decrypt_bytes(container, bytes_of(other))), "veri") << key.size();
      } else {
        EXPECT_EQ(backup_error_of([&] { decrypt_bytes(container, bytes_of(other)); }),
                  "Yedek anahtarı yanlış veya dosyanın bütünlüğü bozulmuş.")
            << key.size() << " opened with " << other.size();
      }
    }
  }
}

TEST(BackupContainerTest, AllZeroSharedSecretIsTheCryptoLayersOwnError) {
  // u = 0 is a point of small order: every shared secret with it is zero.
  const X25519PublicKey low_order{};
  EXPECT_THROW(encrypt_bytes(bytes("x"), low_order), CryptoLayerError);
  ByteBuffer container = encrypt_bytes(bytes("x"), test_public_key());
  std::fill(container.begin() + 6, container.begin() + 38, 0);
  EXPECT_THROW(decrypt_bytes(container, bytes_of(DATA_KEY)), CryptoLayerError);
}

class BackupFileTest : public ::testing::Test {
 public:
  TempDir dir_;
  fs::path target() const { return dir_ / "gunluk-2025-03-01.oxbak"; }
  fs::path temporary() const { return dir_ / "gunluk-2025-03-01.oxbak.tmp"; }
};

TEST_F(BackupFileTest, WritesWholeContainerReplacingTargetAndStaleTemporary) {
  write_file(target(), "eski yedek");
  write_file(temporary(), "yarım kalmış");
  encrypt_to_path(bytes("yeni"), target(), test_public_key(), bytes("hdr"));
  EXPECT_FALSE(fs::exists(temporary()));
  const std::string content = read_file(target());
  EXPECT_EQ(text(decrypt_bytes(bytes(content), bytes_of(DATA_KEY))), "yeni");
  EXPECT_EQ(text(embedded_recovery_metadata(bytes(content))), "hdr");

  const fs::path nested = dir_ / "a" / "b" / "x.oxbak";
  encrypt_to_path(bytes("iç"), nested, test_public_key());
  EXPECT_EQ(text(decrypt_bytes(bytes(read_file(nested)), bytes_of(DATA_KEY))), "iç");
}

TEST_F(BackupFileTest, SealingInPlaceWritesTheSameKindOfContainer) {
  write_file(temporary(), "yarım kalmış");
  std::string image = "SQLite format 3";
  image += std::string(4096 * 3, '\x5a');
  std::vector<std::uint8_t> buffer(image.begin(), image.end());
  seal_in_place_to_path(buffer, target(), test_public_key(), bytes("{\"surum\": 1}"));
  EXPECT_FALSE(fs::exists(temporary()));
  const std::string content = read_file(target());
  EXPECT_EQ(content.size(), FIXED_LEN + 12 + image.size() + TAG_BYTES);
  EXPECT_EQ(text(decrypt_bytes(bytes(content), bytes_of(DATA_KEY))), image);
  EXPECT_EQ(text(embedded_recovery_metadata(bytes(content))), "{\"surum\": 1}");
  EXPECT_EQ(content.find("SQLite format 3"), std::string::npos) << "the image reached the disk in the clear";

  std::vector<std::uint8_t> empty;
  seal_in_place_to_path(empty, target(), test_public_key());
  EXPECT_EQ(text(decrypt_bytes(bytes(read_file(target())), bytes_of(DATA_KEY))), "");
}

TEST_F(BackupFileTest, FailedWriteLeavesNoTemporaryAndTargetUnchanged) {
  struct Case {
    const char* name;
    std::function<void(const BackupFileTest&)> arrange;
    bool needs_permissions;
  } cases[] = {
      {"folder at the temporary name",
       [](const BackupFileTest& t) { write_file(t.temporary() / "kullanici.txt", "dokunma"); }, false},
      {"folder at the target name, rename fails",
       [](const BackupFileTest& t) {
         fs::remove(t.target());
         write_file(t.target() / "icerik.txt", "dokunma");
       },
       false},
      {"read-only folder",
       [](const BackupFileTest& t) { fs::permissions(t.dir_.path(), fs::perms::owner_read | fs::perms::owner_exec); },
       true},
  };
  const std::pair<const char*, std::function<void(const fs::path&)>> writers[] = {
      {"encrypt_to_path", [](const fs::path& to) { encrypt_to_path(bytes("yeni"), to, test_public_key()); }},
      {"seal_in_place_to_path",
       [](const fs::path& to) {
         std::vector<std::uint8_t> image(5000, 7);
         seal_in_place_to_path(image, to, test_public_key());
       }},
  };
  for (const auto& [writer_name, write] : writers)
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(writer_name) + ": " + c.name);
    if (c.needs_permissions && ::geteuid() == 0) continue;  // permissions do not bind root
    fs::remove_all(temporary());
    write_file(target(), "eski yedek");
    c.arrange(*this);
    const bool target_was_file = fs::is_regular_file(target());
    EXPECT_THROW(write(target()), fs::filesystem_error);
    fs::permissions(dir_.path(), fs::perms::owner_all);
    EXPECT_FALSE(fs::is_regular_file(temporary())) << "temporary file left";
    if (target_was_file) EXPECT_EQ(read_file(target()), "eski yedek");
    else EXPECT_EQ(read_file(target() / "icerik.txt"), "dokunma");
    if (fs::is_directory(temporary())) {
      EXPECT_EQ(read_file(temporary() / "kullanici.txt"), "dokunma") << "a foreign folder was emptied";
    }
    fs::remove_all(target());
  }
}

TEST_F(BackupFileTest, KeyFileIsWrittenOnceAndNeverReplacedSilently) {
  const fs::path path = ensure_public_config(dir_ / "data", bytes_of(DATA_KEY));
  EXPECT_EQ(path, dir_ / "data" / "yedekleme.json");
  const std::string expected = std::string(R"({"surum": 1, "algoritma": "X25519+AES-256-GCM", "acik_anahtar": ")") +
                               GOLDEN_PUBLIC_B64 + R"("})";
  EXPECT_EQ(read_file(path), expected);
  EXPECT_EQ(expected.size(), 111u);
  EXPECT_FALSE(fs::exists(dir_ / "data" / "yedekleme.json.tmp"));
  EXPECT_EQ(load_public_key(dir_ / "data"), test_public_key());
  EXPECT_TRUE(can_encrypt(dir_ / "data"));

  // Same key: compared, not rewritten.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(path, old_time);
  ensure_public_config(dir_ / "data", bytes_of(DATA_KEY));
  EXPECT_EQ(fs::last_write_time(path), old_time);

  EXPECT_EQ(backup_error_of([&] { ensure_public_config(dir_ / "data", bytes_of("baska-anahtar")); }),
            "Yedekleme anahtarı bu veri anahtarıyla eşleşmiyor.");
  EXPECT_EQ(read_file(path), expected);

  ensure_public_config(dir_ / "data", bytes_of("baska-anahtar"), /*replace=*/true);
  EXPECT_EQ(load_public_key(dir_ / "data"), X25519PublicKey{public_key_bytes(bytes_of("baska-anahtar"))});

  write_file(path, "{bozuk");
  EXPECT_EQ(backup_error_of([&] { ensure_public_config(dir_ / "data", bytes_of(DATA_KEY)); }),
            "Şifreli yedekleme anahtarı yok veya bozuk; önce uygulama parolasını kurup açın.");
  EXPECT_EQ(read_file(path), "{bozuk");
  ensure_public_config(dir_ / "data", bytes_of(DATA_KEY), /*replace=*/true);
  EXPECT_EQ(read_file(path), expected);
}

TEST_F(BackupFileTest, KeyFileReaderRefusesAnythingButAStrict32ByteKey) {
  const std::string good = GOLDEN_PUBLIC_B64;
  auto with_key = [](const std::string& value) { return R"({"acik_anahtar": ")" + value + R"("})"; };
  const auto b64 = [](const ByteBuffer& bytes) { return base::base64_encode(bytes, base::Base64Alphabet::Standard); };
  const std::string k31 = b64(ByteBuffer(31, 7)), k33 = b64(ByteBuffer(33, 7));
  // The same key with an unused low bit of the last letter set: "E" is
  // 000100, "F" 000101, and only the top four bits belong to the key.
  ASSERT_EQ(good.substr(42), "E=");
  std::string second_spelling = good;
  second_spelling[42] = 'F';
  struct Case {
    const char* name;
    std::optional<std::string> content;  // no value: no file at all
    bool accepted;
  } cases[] = {
      {"the written form", key_file_text(test_public_key()), true},
      {"key member alone, other members are not read", with_key(good), true},
      {"members in another order with white space", "{\n \"algoritma\": 5,\n \"acik_anahtar\" : \"" + good + "\" }\n", true},
      {"no file", std::nullopt, false},
      {"empty file", "", false},
      {"not JSON", "acik_anahtar=" + good, false},
      {"JSON array", "[\"" + good + "\"]", false},
      {"member missing", R"({"surum": 1})", false},
      {"member not a string", R"({"acik_anahtar": 12345})", false},
      {"31-byte key", with_key(k31), false},
      {"33-byte key", with_key(k33), false},
      {"32 zero bytes", with_key(b64(ByteBuffer(32, 0))), false},
      {"unused low bit set", with_key(second_spelling), false},
      {"line break inside", with_key(good.substr(0, 20) + "\\n" + good.substr(20)), false},
      {"space inside", with_key(good.substr(0, 20) + " " + good.substr(20)), false},
      {"final = missing", with_key(good.substr(0, 43)), false},
      {"one = too many", with_key(good + "="), false},
      {"URL-safe alphabet", with_key(good.substr(0, 10) + "-" + good.substr(11)), false},
      {"not UTF-8", "{\"acik_anahtar\": \"" + good + "\", \"x\": \"\xff\"}", false},
      {"byte-order mark", "\xEF\xBB\xBF" + with_key(good), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir data;
    if (c.content) write_file(data / "yedekleme.json", *c.content);
    if (c.accepted) {
      EXPECT_EQ(load_public_key(data.path()), test_public_key());
    } else {
      EXPECT_EQ(backup_error_of([&] { load_public_key(data.path()); }),
                "Şifreli yedekleme anahtarı yok veya bozuk; önce uygulama parolasını kurup açın.");
    }
    EXPECT_EQ(can_encrypt(data.path()), c.accepted);
  }

  TempDir folder_in_place;
  fs::create_directories(folder_in_place / "yedekleme.json");
  EXPECT_FALSE(can_encrypt(folder_in_place.path()));
  try {
    load_public_key(folder_in_place.path());
    ADD_FAILURE() << "no error";
  } catch (const BackupCryptoError& error) {
    EXPECT_NE(error.cause(), nullptr) << "the read failure is kept as the cause";
  }
}

}  // namespace
}  // namespace backup_format
