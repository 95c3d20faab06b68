/*
 * Exercises the crypto smoke test, which derives a key from a passphrase, wraps and unwraps a data
 * key, loads it, and sends Turkish text through the stored form and back. Its steps are reached
 * through the functions in CryptoSmokeOps, so the fixture can lower the Argon2 cost, record the
 * order of calls, or replace a step with a faulty one. The tests then look at the exit code, the
 * line on standard error, the last step reached and whether a key stayed loaded.
 */
#include "giris/crypto_smoke.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "backend/framework/settings.hpp"
#include "backend/framework/testing.hpp"
#include "data/paths.hpp"
#include "giris/crypto_smoke_internal.hpp"
#include "giris/giris.hpp"
#include "giris/smoke_tests.hpp"
#include "tests/support/test_keys.hpp"
#include "tests/support/test_support.hpp"

namespace crypto = backend::shared::crypto;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

constexpr const char* PASSED = "Kripto duman testi başarılı (Argon2id + Fernet).\n";
constexpr const char* DERIVE_FAILED = "HATA: Argon2id aynı parola ve tuzdan farklı anahtar üretti.\n";
constexpr const char* UNWRAP_FAILED = "HATA: veri anahtarı sarmaldan geri açılamadı.\n";
constexpr const char* FIELD_FAILED = "HATA: Türkçe metin şifrelenip geri çözülemedi.\n";

// A backend folder of its own, so the result does not depend on what the
// development tree holds.
class CryptoSmoke : public ::testing::Test {
 protected:
  CryptoSmoke() {
    testsupport::write_file(dir_ / "backend/config/settings.json", "{}\n");
  }
  // The loaded key and the framework's state outlive the fixture object, so both are reset here,
  // even after a test that failed halfway.
  ~CryptoSmoke() override {
    crypto::unload_key();
    framework::testing::reset();
  }
  std::string backend_dir() const { return (dir_ / "backend").string(); }

  // The real module with a small Argon2 cost.
  static giris::CryptoSmokeOps cheap_ops() {
    giris::CryptoSmokeOps ops = giris::default_crypto_smoke_ops();
    ops.derive_key = [](std::string_view passphrase, const crypto::Bytes& salt) {
      return crypto::derive_key(passphrase, salt, testsupport::SMALL_COST);
    };
    return ops;
  }

  // `ops` with every call recorded in `calls`.
  giris::CryptoSmokeOps recorded_ops(giris::CryptoSmokeOps ops = cheap_ops()) {
    // ops is this function's own copy, so the caller's set stays unrecorded. The wrappers hold a
    // pointer to the fixture and must not be called after it is gone.
    record(ops.resolve_backend_dir, "resolve_backend_dir");
    record(ops.add_to_search_path, "add_to_search_path");
    record(ops.new_salt, "new_salt");
    record(ops.derive_key, "derive_key");
    record(ops.new_data_key, "new_data_key");
    record(ops.wrap_key, "wrap_key");
    record(ops.unwrap_key, "unwrap_key");
    record(ops.load_key, "load_key");
    record(ops.unload_key, "unload_key");
    record(ops.to_stored, "get_prep_value");
    record(ops.from_stored, "from_db_value");
    return ops;
  }

  // Runs the test and returns its exit code, with what it wrote in `err`.
  int run(const giris::CryptoSmokeOps& ops) {
    testing::internal::CaptureStderr();
    int code = -1;
    try {
      code = giris::detail::run_crypto_smoke(ops);
    } catch (...) {
      // Capturing has to end on this path too; otherwise standard error would stay redirected and
      // the next CaptureStderr would abort. err is filled before the exception goes on, so a test
      // can still check it.
      err = testing::internal::GetCapturedStderr();
      throw;
    }
    err = testing::internal::GetCapturedStderr();
    return code;
  }

  std::vector<std::string> calls;
  std::string err;

 private:
  template <class R, class... A>
  void record(std::function<R(A...)>& op, std::string name) {
    // inner is a copy of the old function, taken before op is overwritten, so the wrapper does not
    // call itself. The name is pushed before the call, so a step that throws is still recorded.
    op = [this, inner = op, name](A... args) -> R {
      calls.push_back(name);
      return inner(std::forward<A>(args)...);
    };
  }

  TempDir dir_;
  ScopedEnv backend_env_{data::ENV_BACKEND_DIR, (dir_ / "backend").string()};
};

}  // namespace

TEST_F(CryptoSmoke, PassesWithTheRealDefaultCostAndWritesOneLine) {
  testing::internal::CaptureStderr();
  const int code = giris::run_crypto_smoke();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), PASSED);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(crypto::key_loaded());
}

TEST_F(CryptoSmoke, RunsTheChainInOrder) {
  EXPECT_EQ(run(recorded_ops()), 0);
  EXPECT_EQ(err, PASSED);
  EXPECT_EQ(calls, (std::vector<std::string>{"resolve_backend_dir", "add_to_search_path", "new_salt", "derive_key", "derive_key",
                                             "new_data_key", "wrap_key", "unwrap_key", "load_key",
                                             "get_prep_value", "from_db_value", "unload_key"}));
}

TEST_F(CryptoSmoke, PutsTheBackendInFrontOfTheSearchPathOnce) {
  // With another entry already present, the backend must go in front of it, and the second run
  // must not add it again.
  framework::search_path_insert_front("elsewhere");
  EXPECT_EQ(run(cheap_ops()), 0);
  EXPECT_EQ(run(cheap_ops()), 0);
  EXPECT_EQ(framework::search_path(), (std::vector<std::string>{backend_dir(), "elsewhere"}));
}

TEST_F(CryptoSmoke, EachFailedCheckWritesItsLineAndEndsWithNine) {
  const struct {
    const char* name;
    std::function<void(giris::CryptoSmokeOps&)> break_it;
    const char* line;
    // The step at which the chain must stop. The two field cases end in unload_key because by then
    // the key is loaded and has to be released.
    const char* last_call;
  } cases[] = {
      {"derivation not deterministic",
       [](giris::CryptoSmokeOps& ops) {
         // The counter fills the first key with bytes of 1 and the second with bytes of 2, so the
         // two derivations differ.
         ops.derive_key = [n = 0](std::string_view, const crypto::Bytes&) mutable {
           return crypto::SecretBytes(crypto::KEY_SIZE, static_cast<std::uint8_t>(++n));
         };
       },
       DERIVE_FAILED, "derive_key"},
      {"unwrap gives another key",
       [](giris::CryptoSmokeOps& ops) {
         ops.unwrap_key = [](const crypto::Bytes&, const crypto::SecretBytes&) { return crypto::new_data_key(); };
       },
       UNWRAP_FAILED, "unwrap_key"},
      {"stored form is the plain text, though it reads back",
       [](giris::CryptoSmokeOps& ops) {
         // The text survives the round trip here, so reading back correctly is not enough: the
         // stored form must also differ from the plain text.
         ops.to_stored = [](const giris::CryptoSmokeOps::Text& text) { return text; };
         ops.from_stored = [](const giris::CryptoSmokeOps::Text& text) { return text; };
       },
       FIELD_FAILED, "unload_key"},
      {"text reads back wrong",
       [](giris::CryptoSmokeOps& ops) {
         ops.from_stored = [](const giris::CryptoSmokeOps::Text&) { return std::string("GUSIOC igusioc"); };
       },
       FIELD_FAILED, "unload_key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    giris::CryptoSmokeOps broken = cheap_ops();
    c.break_it(broken);
    EXPECT_EQ(run(recorded_ops(broken)), giris::EXIT_CRYPTO_SMOKE_FAILED);
    EXPECT_EQ(err, c.line);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), c.last_call);
    EXPECT_FALSE(crypto::key_loaded());
  }
}

TEST_F(CryptoSmoke, KeyIsUnloadedWhenAFieldConversionThrows) {
  giris::CryptoSmokeOps ops = cheap_ops();
  ops.from_stored = [](const giris::CryptoSmokeOps::Text&) -> giris::CryptoSmokeOps::Text {
    throw crypto::InvalidTokenError("bozuk");
  };
  EXPECT_THROW(run(recorded_ops(ops)), crypto::InvalidTokenError);
  // Neither the success line nor a failure line may be written when an exception cuts the chain
  // short.
  EXPECT_EQ(err, "");
  EXPECT_EQ(calls.back(), "unload_key");
  EXPECT_FALSE(crypto::key_loaded());
}

TEST_F(CryptoSmoke, FailedLoadIsNotFollowedByUnload) {
  giris::CryptoSmokeOps ops = cheap_ops();
  ops.load_key = [](const crypto::SecretBytes&) { throw crypto::CryptoError("yüklenemedi"); };
  EXPECT_THROW(run(recorded_ops(ops)), crypto::CryptoError);
  EXPECT_EQ(calls.back(), "load_key");
  // Unloading is tied to a load that succeeded; the throwing load_key is the last call on record.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "unload_key"), 0);
}

TEST_F(CryptoSmoke, MissingBackendBecomesTheEntrysCrashReport) {
  giris::CryptoSmokeOps ops = cheap_ops();
  ops.resolve_backend_dir = []() -> std::filesystem::path {
    throw data::BackendNotFoundError("Program dosyaları bulunamadı");
  };
  ops = recorded_ops(ops);
  giris::Modes modes;
  modes.crypto_smoke = [&] { return giris::detail::run_crypto_smoke(ops); };
  // giris::run is called directly, so its report is captured here instead of through the fixture's
  // run(). It catches the exception and turns its type name and message into one line.
  testing::internal::CaptureStderr();
  const int code = giris::run(std::vector<std::string>{"--kripto-duman"}, modes);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "HATA: kripto duman testi çöktü: BackendNotFoundError('Program dosyaları bulunamadı')\n");
  EXPECT_EQ(code, 9);
  EXPECT_EQ(calls, std::vector<std::string>{"resolve_backend_dir"}) << "no crypto operation may run without the backend";
}
