// `orlavex --kripto-duman` as a real process: one line, status 0, and no
// trace in the user's folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/path_text.hpp"
#include "tests/support/test_support.hpp"

namespace fs = std::filesystem;
using testsupport::ProcessOptions;
using testsupport::TempDir;

namespace {

constexpr const char* PASSED = "Kripto duman testi başarılı (Argon2id + Fernet).\n";

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    names.push_back(fs::relative(entry.path(), dir).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every folder the launcher could derive its data folder from points into
// `root`, which holds nothing but a backend.
ProcessOptions isolated(const fs::path& root) {
  ProcessOptions options;
  options.cwd = root;
  options.env["HOME"] = (root / "home").string();
  options.env["OX_APP_HOME"] = (root / "app").string();
  for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "OX_BACKEND_DIR"}) {
    options.env[name] = std::nullopt;
  }
  return options;
}

}  // namespace

TEST(CryptoSmokeProcess, PassesWithOneLineAndCreatesNoDataFolder) {
  const std::vector<std::vector<std::string>> argument_lists = {
      {"--kripto-duman"},
      {"--autotest", "--data-dir", "veri", "--kripto-duman"},
      {"--pdf-duman", "duman.pdf", "--kripto-duman"},
  };
  for (const auto& args : argument_lists) {
    SCOPED_TRACE(args.front());
    TempDir root;
    testsupport::write_file(root / "backend/config/settings.json", "{}\n");
    ProcessOptions options = isolated(root.path());
    options.env["OX_BACKEND_DIR"] = (root / "backend").string();

    const auto result = testsupport::run_process(testsupport::orlavex_exe(), args, options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, PASSED);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(entries(root.path()), (std::vector<std::string>{"backend", "backend/config",
                                                               "backend/config/settings.json"}));
  }
}

TEST(CryptoSmokeProcess, PassesFromAnInstallFolderWithItsOwnBackend) {
  TempDir root;
  const fs::path bundle = root / "Orlavex";
  fs::create_directories(bundle);
  fs::copy_file(testsupport::orlavex_exe(), bundle / "orlavex");
  testsupport::write_file(bundle / ".orlavex-bundle", "");
  testsupport::write_file(bundle / "backend/config/settings.json", "{}\n");

  const auto result = testsupport::run_process(bundle / "orlavex", {"--kripto-duman"}, isolated(root.path()));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, PASSED);
  EXPECT_FALSE(fs::exists(root / "home"));
  EXPECT_FALSE(fs::exists(root / "app"));
}

TEST(CryptoSmokeProcess, PassesFromTheDevelopmentTree) {
  TempDir root;
  const auto result = testsupport::run_process(testsupport::orlavex_exe(), {"--kripto-duman"}, isolated(root.path()));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, PASSED);
  EXPECT_TRUE(entries(root.path()).empty());
}

// The derivation at the default cost needs 64 MiB. With an address-space
// limit that leaves room for that but not for the stacks of further threads
// (a memory limit set by a user or a school's administrator), it runs on the
// threads it has and gives the same key: the test passes, and no run ever
// ends with a signal.
TEST(CryptoSmokeProcess, PassesUnderAnAddressSpaceLimitThatLeavesNoRoomForThreads) {
  TempDir root;
  testsupport::write_file(root / "backend/config/settings.json", "{}\n");
  ProcessOptions options = isolated(root.path());
  options.env["OX_BACKEND_DIR"] = base::utf8_text(root / "backend");
  // A program that still asked for threads fails every run here (status 9)
  // and faults in some; one run per limit shows either.
  for (int limit_mb : {90, 92, 94, 96, 98}) {
    SCOPED_TRACE(std::to_string(limit_mb) + " MB");
    const std::string script = "ulimit -v " + std::to_string(limit_mb * 1000) + " && exec \"$0\" --kripto-duman";
    const auto result =
        testsupport::run_process("/bin/sh", {"-c", script, base::utf8_text(testsupport::orlavex_exe())}, options);
    EXPECT_LT(result.exit_code, 128) << "ended by signal " << result.exit_code - 128;
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, PASSED);
  }
}
