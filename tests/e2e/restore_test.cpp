// The way back from a damaged database, with the real launcher and the real
// restore tool: the password is set through the API the way the window's page
// does it, the launcher takes daily and pre-migration backups, a damaged
// database stops the launch, and orlavex-yedek brings the rows back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "backend/shared/security/security_store.hpp"
#include "backup_format/backup_crypto.hpp"
#include "data/backup.hpp"
#include "tests/support/backend_session.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/launch_sandbox.hpp"
#include "tests/support/sqlite_fixture.hpp"
#include "tests/support/test_keys.hpp"
#include "tests/support/test_support.hpp"

namespace security = backend::shared::security;

namespace {

namespace fs = std::filesystem;
using testsupport::names_in;
using testsupport::ProcessOptions;
using testsupport::ProcessResult;
using testsupport::query_text;
using testsupport::TempDir;

constexpr const char* PASSWORD = "okul disiplin 2025";

struct Site {
  testsupport::LaunchSandbox sandbox;
  TempDir secrets;

  fs::path data() const { return sandbox.home / "data"; }
  fs::path backups() const { return sandbox.home / "backups"; }

  ProcessOptions options(testsupport::LaunchSandbox::Env env = {}) const {
    env["OX_APP_HOME"] = std::nullopt;
    return sandbox.options(env);
  }

  ProcessResult launch(testsupport::LaunchSandbox::Env env = {}) const {
    env["OX_APP_HOME"] = std::nullopt;
    return sandbox.launch(env);
  }

  // The tool, with the password on its standard input: never on its command line.
  ProcessResult yedek(const std::vector<std::string>& args, const std::string& password,
                      testsupport::LaunchSandbox::Env env = {}) const {
    testsupport::write_file(secrets / "parola", password + "\n");
    std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" < \"$YEDEK_PAROLA\"", ORLAVEX_YEDEK_EXE};
    shell.insert(shell.end(), args.begin(), args.end());
    shell.insert(shell.end(), {"--data-dir", sandbox.home.string()});
    env["YEDEK_PAROLA"] = (secrets / "parola").string();
    return testsupport::run_process("/bin/sh", shell, options(env));
  }
};

// Sets the password as the page does: the window URL gives the cookie, the
// form posts JSON with it.
void set_password_through_the_api(const fs::path& data_dir, const std::string& password) {
  const testsupport::BackendSession backend(data_dir);
  const auto before = backend.get("/api/v1/guvenlik/durum/");
  EXPECT_EQ(before.body, R"({"parola_kurulu":false,"acik":false,"yedekleme_hazir":false})");
  // A stranger without the cookie is turned away before the view.
  const auto stranger = testsupport::http_request(backend.port(), "POST", "/api/v1/guvenlik/parola/",
                                                  {{"Content-Type", "application/json"}},
                                                  R"({"parola":"baska biri 123"})");
  EXPECT_EQ(stranger.status, 403);

  const auto set = backend.post_json("/api/v1/guvenlik/parola/",
                                     R"({"parola":")" + password + R"(","parola_tekrar":")" + password + R"("})");
  EXPECT_EQ(set.status, 201) << set.body;
  EXPECT_EQ(set.body, R"({"parola_kurulu":true,"acik":true,"yedekleme_hazir":true})");
}

fs::path copy_backend_with_extra_migration(const TempDir& dir) {
  const fs::path backend = dir / "backend";
  testsupport::copy_shipped_backend(backend);
  testsupport::write_file(backend / "migrations" / "0099_veli_notlari.sql",
                          "CREATE TABLE veli_notlari (id INTEGER PRIMARY KEY, note TEXT NOT NULL);\n");
  return backend;
}

TEST(RestoreE2E, DamagedDatabaseIsRestoredFromTheNewestBackupWithThePassword) {
  Site site;
  ASSERT_EQ(site.launch().exit_code, 0);
  ASSERT_TRUE(fs::exists(site.data() / "db.sqlite3"));
  EXPECT_TRUE(names_in(site.backups()).empty());

  set_password_through_the_api(site.data(), PASSWORD);
  EXPECT_TRUE(fs::exists(site.data() / "guvenlik.json"));
  EXPECT_TRUE(fs::exists(site.data() / "yedekleme.json"));

  // The next launch seals the day's backup with the key file alone.
  const ProcessResult second = site.launch();
  ASSERT_EQ(second.exit_code, 0) << second.err;
  const std::string daily = "gunluk-" + base::iso_date(base::local_today()) + ".oxbak";
  EXPECT_EQ(names_in(site.backups()), std::vector<std::string>{daily});

  // Rows written after the daily backup reach the pre-migration backup.
  const fs::path db = site.data() / "db.sqlite3";
  testsupport::sqlite_exec(db,
                           "INSERT INTO students (student_no, first_name_enc, last_name_enc, class_name) VALUES "
                           "('101', 'a', 'b', '9-A'), ('102', 'c', 'd', '10-B');");
  TempDir tree;
  const fs::path backend = copy_backend_with_extra_migration(tree);
  const ProcessResult migrated = site.launch({{"OX_BACKEND_DIR", backend.string()}});
  ASSERT_EQ(migrated.exit_code, 0) << migrated.err;
  const std::vector<std::string> backups = names_in(site.backups());
  ASSERT_EQ(backups.size(), 2u);
  EXPECT_TRUE(backups[1].starts_with("pre-migrate-")) << backups[1];

  // Damage: the file's header is gone, SQLite no longer sees a database.
  {
    std::string bytes = testsupport::read_file(db);
    std::fill_n(bytes.begin(), 100, 'x');
    testsupport::write_file(db, bytes);
  }
  const ProcessResult damaged = site.launch({{"OX_BACKEND_DIR", backend.string()}});
  EXPECT_EQ(damaged.exit_code, 3) << damaged.err;
  // The advice names the tool beside the launcher, which a user can run as written.
  EXPECT_NE(site.sandbox.dialogs().find("'" + std::string(ORLAVEX_YEDEK_EXE) + " geri-yukle en-yeni' komutuyla"),
            std::string::npos)
      << site.sandbox.dialogs();

  const ProcessResult listed = site.yedek({"liste"}, "");
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  // A pre-update backup's name is too long for its row and goes on the line below it.
  EXPECT_NE(listed.out.find(" geçti\n    " + backups[1] + "\n"), std::string::npos) << listed.out;

  // The tool installed beside the launcher ships the same migrations.
  const ProcessResult restored =
      site.yedek({"geri-yukle", "en-yeni"}, PASSWORD, {{"OX_BACKEND_DIR", backend.string()}});
  ASSERT_EQ(restored.exit_code, 0) << restored.err;
  EXPECT_NE(restored.out.find("Veri dosyası geri yüklendi: " + backups[1]), std::string::npos) << restored.out;
  EXPECT_EQ(restored.out.find(PASSWORD), std::string::npos);

  const ProcessResult after = site.launch({{"OX_BACKEND_DIR", backend.string()}});
  ASSERT_EQ(after.exit_code, 0) << after.err;
  EXPECT_EQ(query_text(db, "SELECT class_name FROM students ORDER BY student_no"), "9-A,10-B");
  EXPECT_EQ(query_text(db, "SELECT count(*) FROM sqlite_master WHERE name = 'veli_notlari'"), "1");
  // The damaged file is kept, not deleted.
  const auto kept = names_in(site.data());
  EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [](const std::string& n) { return n.starts_with("db-onceki-"); }));
}

// The build folder is laid out as the install folder: the tool built there
// stands beside the launcher and finds the shipped migrations through the
// folder's marker, with nothing in its environment naming the backend.
TEST(RestoreE2E, TheToolBuiltBesideTheLauncherOpensABackupWithNoBackendNamed) {
  EXPECT_EQ(fs::path(ORLAVEX_YEDEK_EXE).parent_path(), fs::path(ORLAVEX_EXE).parent_path());
  // A database the launcher made with the shipped migrations, and its backup
  // sealed for a set password.
  Site site;
  ASSERT_EQ(site.launch().exit_code, 0);
  const backend::shared::crypto::SecretBytes key = testsupport::key_of(3);
  security::store_security(site.data(), security::seal_data_key(PASSWORD, key, testsupport::SMALL_COST));
  backup_format::ensure_public_config(site.data(), backup_format::ByteView(key.data(), key.size()));
  const fs::path backup = *data::daily_backup(site.data() / "db.sqlite3", site.backups());

  const ProcessResult opened = site.yedek({"ac", "en-yeni"}, PASSWORD, {{"OX_BACKEND_DIR", std::nullopt}});
  EXPECT_EQ(opened.err.find("Kurulum eksik"), std::string::npos) << opened.err;
  ASSERT_EQ(opened.exit_code, 0) << opened.err;
  EXPECT_NE(opened.out.find("Yedek açıldı ve denetlendi: " + backup.filename().string()), std::string::npos)
      << opened.out;
}

TEST(RestoreE2E, WrongPasswordDamagedAndForeignBackupsEachGetOneLineAndChangeNothing) {
  namespace crypto = backend::shared::crypto;
  auto install = [&](const Site& site, std::uint8_t seed, const char* password) {
    const crypto::SecretBytes key = testsupport::key_of(seed);
    fs::create_directories(site.data());
    security::store_security(site.data(), security::seal_data_key(password, key, testsupport::SMALL_COST));
    backup_format::ensure_public_config(site.data(), backup_format::ByteView(key.data(), key.size()));
    testsupport::sqlite_exec(site.data() / "db.sqlite3", "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    return *data::daily_backup(site.data() / "db.sqlite3", site.backups());
  };
  Site site;
  Site other;
  const fs::path own = install(site, 1, PASSWORD);
  fs::copy_file(install(other, 2, "baska okul parolasi 9"), site.backups() / "baska-kurulum.oxbak");
  std::string damaged = testsupport::read_file(own);
  damaged[damaged.size() - 30] ^= 0x10;
  testsupport::write_file(site.backups() / "bozuk.oxbak", damaged);

  struct Case {
    std::string backup;
    std::string password;
    std::string line;
  };
  const std::vector<Case> cases = {
      {own.filename().string(), "okul disiplin 2024",
       "orlavex-yedek: Parola bu yedeği açmadı. Yedeğin alındığı gün geçerli olan uygulama parolasını girin; "
       "parolayı sonradan değiştirdiyseniz eskisini de deneyin.\n"},
      {"bozuk.oxbak", PASSWORD, "orlavex-yedek: Yedek dosyası bozuk; içeriği doğrulanamadı.\n"},
      {"baska-kurulum.oxbak", PASSWORD,
       "orlavex-yedek: Parola bu yedeği açmadı. Yedek başka bir Orlavex kurulumunda alınmış; o kurulumda yedeğin "
       "alındığı gün geçerli olan uygulama parolasını girin.\n"},
  };
  const auto before = testsupport::tree_contents(site.data());
  for (const Case& c : cases) {
    for (const char* command : {"ac", "geri-yukle"}) {
      const ProcessResult result = site.yedek({command, c.backup}, c.password);
      EXPECT_EQ(result.exit_code, 1) << command << " " << c.backup;
      EXPECT_EQ(result.err, c.line) << command << " " << c.backup;
      EXPECT_EQ(testsupport::tree_contents(site.data()), before) << command << " " << c.backup;
    }
  }
}

TEST(RestoreE2E, ACutNewestBackupIsListedAsCutAndTheNewestThatOpensIsRestored) {
  namespace crypto = backend::shared::crypto;
  Site site;
  const crypto::SecretBytes key = testsupport::key_of(1);
  fs::create_directories(site.data());
  security::store_security(site.data(), security::seal_data_key(PASSWORD, key, testsupport::SMALL_COST));
  backup_format::ensure_public_config(site.data(), backup_format::ByteView(key.data(), key.size()));
  const fs::path db = site.data() / "db.sqlite3";
  testsupport::sqlite_exec(db, "CREATE TABLE t (x); INSERT INTO t VALUES ('önceki gün');");
  ASSERT_TRUE(data::daily_backup(db, site.backups(), std::chrono::year{2025} / 3 / 1));
  testsupport::sqlite_exec(db, "INSERT INTO t VALUES ('son gün');");
  const fs::path newest = *data::daily_backup(db, site.backups(), std::chrono::year{2025} / 3 / 2);
  // The disk filled up while the newest was written.
  const std::string bytes = testsupport::read_file(newest);
  testsupport::write_file(newest, bytes.substr(0, bytes.size() / 2));

  const ProcessResult listed = site.yedek({"liste"}, "");
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.out.find("kesik          gunluk-2025-03-02.oxbak"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("geçti          gunluk-2025-03-01.oxbak"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("sağlam"), std::string::npos) << listed.out;

  const ProcessResult restored = site.yedek({"geri-yukle", "en-yeni"}, PASSWORD);
  ASSERT_EQ(restored.exit_code, 0) << restored.err;
  EXPECT_EQ(restored.err,
            "orlavex-yedek: gunluk-2025-03-02.oxbak atlandı: Yedek dosyasının boyu tutmuyor; dosya yarıda kesilmiş "
            "olabilir.\n");
  EXPECT_NE(restored.out.find("Veri dosyası geri yüklendi: gunluk-2025-03-01.oxbak"), std::string::npos)
      << restored.out;
  EXPECT_EQ(query_text(db, "SELECT x FROM t"), "önceki gün");
}


// A signal that ends the tool at its password prompt must leave the terminal
// as it found it: with echo off, the user's next commands are typed blind.
TEST(RestoreE2E, EverySignalThatEndsTheToolAtThePromptLeavesTheTerminalEchoing) {
  namespace crypto = backend::shared::crypto;
  Site site;
  const crypto::SecretBytes key = testsupport::key_of(1);
  fs::create_directories(site.data());
  security::store_security(site.data(), security::seal_data_key(PASSWORD, key, testsupport::SMALL_COST));
  backup_format::ensure_public_config(site.data(), backup_format::ByteView(key.data(), key.size()));
  testsupport::sqlite_exec(site.data() / "db.sqlite3", "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
  const fs::path backup = *data::daily_backup(site.data() / "db.sqlite3", site.backups());

  for (const int signal_number : {SIGQUIT, SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGPIPE}) {
    SCOPED_TRACE(strsignal(signal_number));
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave_name = ptsname(master);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The terminal becomes the tool's own, as in a console window.
      setsid();
      const int slave = open(slave_name.c_str(), O_RDWR);
      if (slave < 0) _exit(120);
      for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
      execl(ORLAVEX_YEDEK_EXE, ORLAVEX_YEDEK_EXE, "ac", backup.c_str(), "--data-dir",
            site.sandbox.home.c_str(), static_cast<char*>(nullptr));
      _exit(121);
    }
    // Waits for the prompt, then for echo to go off. The terminal is opened
    // here only afterwards: a tool that ends early must end the reading.
    std::string shown;
    while (shown.find("Uygulama parolası: ") == std::string::npos) {
      char buffer[256];
      const ssize_t got = read(master, buffer, sizeof buffer);
      ASSERT_GT(got, 0) << shown;
      shown.append(buffer, static_cast<std::size_t>(got));
    }
    const int terminal = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    termios settings{};
    do {
      ASSERT_EQ(tcgetattr(terminal, &settings), 0);
      if (settings.c_lflag & ECHO) usleep(1000);
    } while (settings.c_lflag & ECHO);

    ASSERT_EQ(kill(child, signal_number), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    ASSERT_EQ(tcgetattr(terminal, &settings), 0);
    EXPECT_TRUE(settings.c_lflag & ECHO) << "echo left off";
    close(terminal);
    close(master);
  }
}

}  // namespace
