/*
 * Runs the backup routes in-process: each test builds an installation in a temporary folder, sends
 * requests through a router, and checks the status, the JSON and the files on disk. What must last
 * between requests sits in the service and in its folders, since call makes a new router each
 * time. Copies to the second place are read only after wait_idle. A restore has two halves: the
 * route records the request, and finish_requested_restore, called later as a start would, swaps
 * the files. The last test leaves the routes aside and checks the handles that stand for chosen
 * paths.
 */
#include "desktop/backup_routes.hpp"
#include "desktop/chosen_files.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/shared/security/security_store.hpp"
#include "backup_format/backup_crypto.hpp"
#include "data/backup.hpp"
#include "data/paths.hpp"
#include "data/restore.hpp"
#include "tests/support/sqlite_fixture.hpp"
#include "tests/support/test_keys.hpp"
#include "tests/support/test_support.hpp"

namespace security = backend::shared::security;

namespace {

namespace fs = std::filesystem;
namespace crypto = backend::shared::crypto;
using Json = nlohmann::json;
using framework::Request;
using framework::Response;
using testsupport::names_in;
using testsupport::read_file;
using testsupport::sqlite_exec;
using testsupport::TempDir;

constexpr auto DAY = std::chrono::year{2025} / 3 / 1;
constexpr const char* PASSWORD = "okul disiplin 2025";
// This is 10:00 UTC, so the local date is March 1 in nearly every time zone. The manual backup's
// name carries local time, which is why the tests match its date and leave the hour open.
constexpr std::time_t NOW = 1740823200;  // 2025-03-01

// One installation's folders, a password, a database with rows and its
// routes, locked or open as `open` says.
struct Site {
  // Declaration order matters here. The paths are built from home, so home comes first; the
  // service holds a pointer to chosen and callbacks that read open and take, so it comes last and
  // is destroyed before them.
  TempDir home;
  data::AppPaths paths{home.path(), home / "data", home / "backups", home / "logs", home / "cache"};
  desktop::ChosenFiles chosen;
  // Read through a callback at the time of a request, so a test can lock the site after
  // construction.
  bool open = true;
  // Empty means the real manual backup runs. A test assigns a function here to make taking a
  // backup fail in a chosen way.
  std::function<fs::path(const fs::path&, const fs::path&, std::time_t, const std::function<void(std::string_view)>&)>
      take;
  std::unique_ptr<desktop::BackupService> service;

  // Without a password the site gets its folders only: no security file, no key file and no
  // database, which is what a fresh installation looks like. Another key_seed gives another data
  // key, so two sites do not share one.
  explicit Site(bool with_password = true, std::uint8_t key_seed = 1, const char* password = PASSWORD) {
    paths.ensure();
    if (with_password) {
      const crypto::SecretBytes data_key = testsupport::key_of(key_seed);
      // The security file and the public key file must come from the same data key. Backups are
      // skipped when the two disagree, so changing only one of these lines would leave the site
      // unable to take any.
      security::store_security(paths.data, security::seal_data_key(password, data_key, testsupport::SMALL_COST), DAY);
      backup_format::ensure_public_config(paths.data, backup_format::ByteView(data_key.data(), data_key.size()));
      sqlite_exec(paths.db_path(),
                  "PRAGMA journal_mode=WAL; CREATE TABLE students (id INTEGER PRIMARY KEY, name TEXT);"
                  "INSERT INTO students (name) VALUES ('Ada'), ('Deniz');");
    }
    desktop::BackupServiceOptions options;
    options.data_dir = paths.data;
    options.backup_dir = paths.backups;
    options.chosen = &chosen;
    options.now = [] { return NOW; };
    options.unlocked = [this] { return open; };
    // Whether take is set is decided on each call, not here, so a test may assign it after the
    // site is built.
    options.take = [this](const fs::path& db, const fs::path& dir, std::time_t now,
                          const std::function<void(std::string_view)>& progress) {
      return take ? take(db, dir, now, progress) : data::manual_backup(db, dir, now, progress);
    };
    // The options hold the address of chosen and lambdas that captured this, so a Site has to stay
    // where it was constructed.
    service = std::make_unique<desktop::BackupService>(std::move(options));
  }

  // A null body is sent as an empty string rather than as the JSON text "null", so a GET carries
  // no body at all.
  Response call(const std::string& method, const std::string& path, const Json& body = nullptr) {
    framework::Router router;
    // The service lives in the site; the router only borrows it here.
    desktop::add_backup_routes(router, std::shared_ptr<desktop::BackupService>(service.get(), [](auto*) {}));
    return router(Request(method, path, {}, body.is_null() ? std::string() : body.dump()));
  }
};

Json json_of(const Response& response) { return Json::parse(response.body); }

TEST(BackupRoutesTest, LockedEveryRouteAnswers423SaveTheFreshInstallationsCheckAndRestore) {
  Site used;
  used.open = false;
  Site fresh(/*with_password=*/false);
  fresh.open = false;
  // The password is the right one for the used site, so its refusals there cannot be put down to a
  // wrong password.
  const Json forged{{"tutamak", "uydurma"}, {"parola", PASSWORD}};
  struct Case {
    const char* method;
    const char* path;
    int used_status;
    int fresh_status;
  } cases[] = {
      {"GET", "/api/v1/yedekler/", 423, 423},
      {"POST", "/api/v1/yedekler/al/", 423, 423},
      {"GET", "/api/v1/yedekler/al/", 423, 423},
      {"PUT", "/api/v1/yedekler/ikinci-yer/", 423, 423},
      {"DELETE", "/api/v1/yedekler/geri-yukle/", 423, 423},
      // Reached on a fresh installation: the forged handle is what refuses.
      {"POST", "/api/v1/yedekler/denetle/", 423, 400},
      {"POST", "/api/v1/yedekler/geri-yukle/", 423, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const Response locked = used.call(c.method, c.path, forged);
    EXPECT_EQ(locked.status, c.used_status);
    EXPECT_EQ(json_of(locked)["message"], "Veriler kilitli. Devam etmek için uygulama parolasını girin.");
    EXPECT_EQ(fresh.call(c.method, c.path, forged).status, c.fresh_status);
  }
}

// The page names a backup by a handle the window's dialog gave, or by a name
// from the list; anything else is refused before any file is opened.
TEST(BackupRoutesTest, AForgedHandleOrAPathFromThePageIsRefusedWith400AndNothingChanges) {
  Site site;
  // Dereferenced without a check because the site has both a database and a key; lacking either,
  // daily_backup returns nothing.
  const fs::path backup = *data::daily_backup(site.paths.db_path(), site.paths.backups, DAY);
  // Both handles are genuine but are used below for the wrong kind: the folder where a file is
  // needed and the file where a folder is needed.
  const std::string folder_handle = site.chosen.add(desktop::ChosenKind::Folder, site.paths.backups);
  const std::string file_handle = site.chosen.add(desktop::ChosenKind::File, backup);
  const std::vector<std::string> data_before = names_in(site.paths.data);
  // The code tells the reasons apart. A handle that does not resolve, or a second place given
  // without one, is "gecersiz_tutamak"; a backup name that carries a path is "gecersiz_yedek"; a
  // body that names no backup, or names one in both ways, is "gecersiz".
  struct Case {
    const char* path;
    Json body;
    const char* code;
  } cases[] = {
      {"/api/v1/yedekler/geri-yukle/", {{"tutamak", "AAAAAAAAAAAAAAAAAAAAAA"}, {"parola", PASSWORD}}, "gecersiz_tutamak"},
      {"/api/v1/yedekler/geri-yukle/", {{"tutamak", backup.string()}, {"parola", PASSWORD}}, "gecersiz_tutamak"},
      {"/api/v1/yedekler/geri-yukle/", {{"tutamak", folder_handle}, {"parola", PASSWORD}}, "gecersiz_tutamak"},
      {"/api/v1/yedekler/geri-yukle/", {{"yedek", backup.string()}, {"parola", PASSWORD}}, "gecersiz_yedek"},
      {"/api/v1/yedekler/denetle/", {{"yedek", "../backups/" + backup.filename().string()}, {"parola", PASSWORD}},
       "gecersiz_yedek"},
      {"/api/v1/yedekler/denetle/", {{"yol", backup.string()}, {"parola", PASSWORD}}, "gecersiz"},
      {"/api/v1/yedekler/denetle/", {{"yedek", backup.filename().string()}, {"tutamak", file_handle}}, "gecersiz"},
      {"/api/v1/yedekler/ikinci-yer/", {{"tutamak", file_handle}}, "gecersiz_tutamak"},
      {"/api/v1/yedekler/ikinci-yer/", {{"klasor", site.paths.backups.string()}}, "gecersiz_tutamak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.dump());
    // The std::string makes this compare the text; two plain character pointers would compare
    // addresses.
    const Response response = site.call(c.path == std::string("/api/v1/yedekler/ikinci-yer/") ? "PUT" : "POST",
                                         c.path, c.body);
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(json_of(response)["code"], c.code);
  }
  // Names are compared, not contents, so this catches a file added to or removed from the data
  // folder.
  EXPECT_EQ(names_in(site.paths.data), data_before) << "no request, no second place recorded";
}

// A body nested past the request limit is refused before any value is
// built, on the routes that read one, as on the records'.
TEST(BackupRoutesTest, ADeeplyNestedBodyIsRefusedWith400) {
  Site site;
  // The router is built by hand because call takes a Json value, and this body has to go out as
  // raw text.
  framework::Router router;
  desktop::add_backup_routes(router, std::shared_ptr<desktop::BackupService>(site.service.get(), [](auto*) {}));
  // The brackets are balanced, so the body is well-formed JSON and only its depth, 100,000 lists
  // inside one object, can be the reason for the refusal.
  const std::string deep = R"({"parola":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  for (const auto& [method, path] : {std::pair{"POST", "/api/v1/yedekler/denetle/"},
                                     std::pair{"POST", "/api/v1/yedekler/geri-yukle/"},
                                     std::pair{"PUT", "/api/v1/yedekler/ikinci-yer/"}}) {
    SCOPED_TRACE(path);
    const Response response = router(Request(method, path, {}, deep));
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(json_of(response)["code"], "gecersiz");
    EXPECT_EQ(json_of(response)["message"], "İstek okunamadı; iç içe en çok 64 düzey liste ya da nesne olabilir.");
  }
}

TEST(BackupRoutesTest, AManualBackupIsListedWithTheOthersAndCopiedToTheChosenFolder) {
  Site site;
  data::daily_backup(site.paths.db_path(), site.paths.backups, DAY);
  // The name is that of a daily backup but the content is no container. It must still be listed,
  // marked as one that does not open, and it is older than the March backup, so it is not the
  // newest that gets copied.
  testsupport::write_file(site.paths.backups / "gunluk-2025-02-01.oxbak", "yarım kalmış");
  const fs::path stick = site.home / "USB Bellek";
  fs::create_directories(stick);

  const Json before = json_of(site.call("GET", "/api/v1/yedekler/"));
  EXPECT_EQ(before["klasor"], site.paths.backups.string());
  EXPECT_EQ(before["en_yeni_kopya"], nullptr);
  EXPECT_EQ(before["uyarilar"], Json::array({"Yedekler yalnızca veri diskinde duruyor; bir USB bellek ya da ağ "
                                             "klasörünü ikinci yer seçin."}));

  const Response placed =
      site.call("PUT", "/api/v1/yedekler/ikinci-yer/", {{"tutamak", site.chosen.add(desktop::ChosenKind::Folder, stick)}});
  ASSERT_EQ(placed.status, 200) << placed.body;
  // Waiting first keeps the next check from depending on whether the copy was finished when the
  // answer came.
  site.service->wait_idle();
  EXPECT_EQ(names_in(stick), std::vector<std::string>{"gunluk-2025-03-01.oxbak"}) << "the newest backup went at once";

  const Response taken = site.call("POST", "/api/v1/yedekler/al/");
  ASSERT_EQ(taken.status, 201) << taken.body;
  const std::string name = json_of(taken)["ad"];
  EXPECT_TRUE(name.starts_with("elle-2025-03-01-")) << name;
  const Json progress = json_of(site.call("GET", "/api/v1/yedekler/al/"));
  EXPECT_EQ(progress["adim"], "bitti");
  EXPECT_EQ(progress["yuzde"], 100);
  site.service->wait_idle();
  // The second place gets the same sealed bytes, not a container sealed anew.
  EXPECT_EQ(read_file(stick / name), read_file(site.paths.backups / name));

  const Json after = json_of(site.call("GET", "/api/v1/yedekler/"));
  EXPECT_EQ(after["uyarilar"], Json::array());
  // Only the date is checked: substr(11) skips the eleven characters of "2025-03-01T" and puts the
  // time of the actual value back into the expected one.
  EXPECT_EQ(after["en_yeni_kopya"], "2025-03-01T" + std::string(after["en_yeni_kopya"]).substr(11));
  // Keyed by name, so the order of the list is not tested. A name missing from the list would give
  // an empty kind and fail the comparison too.
  std::map<std::string, std::pair<std::string, bool>> listed;
  for (const Json& backup : after["yedekler"]) listed[backup["ad"]] = {backup["tur"], backup["aciliyor"]};
  EXPECT_EQ(listed[name], std::make_pair(std::string("elle"), true));
  EXPECT_EQ(listed["gunluk-2025-03-01.oxbak"], std::make_pair(std::string("gunluk"), true));
  EXPECT_EQ(listed["gunluk-2025-02-01.oxbak"], std::make_pair(std::string("gunluk"), false));

  // The stick pulled out: a warning, not an error.
  fs::remove_all(stick);
  const Json away = json_of(site.call("GET", "/api/v1/yedekler/"));
  EXPECT_EQ(away["uyarilar"], Json::array({"Yedeklerin ikinci yeri (" + stick.string() +
                                           ") şu an takılı değil; kopya, klasör yeniden takıldığında alınacak."}));
}

TEST(BackupRoutesTest, AFullDiskIs507NamingTheDataFolderWithNoBackupLeft) {
  Site site;
  site.take = [](const fs::path&, const fs::path& dir, std::time_t, const std::function<void(std::string_view)>&)
      -> fs::path {
    // The error code is what leads to the 507. The path in the exception lies in the backup
    // folder, while the message expected below names the data folder.
    throw fs::filesystem_error("cannot write", dir / "elle-x.oxbak.tmp", std::error_code(ENOSPC, std::generic_category()));
  };
  const Response response = site.call("POST", "/api/v1/yedekler/al/");
  EXPECT_EQ(response.status, 507);
  EXPECT_EQ(json_of(response)["code"], "disk_dolu");
  EXPECT_EQ(json_of(response)["message"],
            "Diskte boş yer kalmadığı için yedek yazılamadı. Veri klasörü: " + site.paths.data.string() +
                ". Bu diskte yer açıp yeniden deneyin; verileriniz ve önceki yedekleriniz yerinde duruyor.");
  EXPECT_EQ(names_in(site.paths.backups), std::vector<std::string>{});
}

TEST(BackupRoutesTest, ACheckChangesNothingAndARestoreRequestIsCarriedOutByTheNextStart) {
  Site site;
  const fs::path backup = *data::daily_backup(site.paths.db_path(), site.paths.backups, DAY);
  // This row is added after the backup and marks the newer data: a database that has it was not
  // restored, one without it was.
  sqlite_exec(site.paths.db_path(), "INSERT INTO students (name) VALUES ('Sonradan');");
  const Json by_name{{"yedek", backup.filename().string()}, {"parola", PASSWORD}};

  const Response wrong = site.call("POST", "/api/v1/yedekler/denetle/", {{"yedek", "gunluk-2025-03-01.oxbak"},
                                                                         {"parola", "yanlis parola"}});
  EXPECT_EQ(wrong.status, 403);
  EXPECT_EQ(json_of(wrong)["message"],
            "Parola bu yedeği açmadı. Yedeğin alındığı gün geçerli olan uygulama parolasını girin; parolayı sonradan "
            "değiştirdiyseniz eskisini de deneyin.");
  // Listed after the refused attempt, so the comparison covers the check that succeeds.
  const std::vector<std::string> data_before = names_in(site.paths.data);
  const Response checked = site.call("POST", "/api/v1/yedekler/denetle/", by_name);
  ASSERT_EQ(checked.status, 200) << checked.body;
  EXPECT_EQ(json_of(checked)["parola_degisir"], false);
  EXPECT_EQ(names_in(site.paths.data), data_before) << "a check writes nothing";

  const Response requested = site.call("POST", "/api/v1/yedekler/geri-yukle/", by_name);
  // 202 means accepted, not done: the request waits in the data folder until the next start.
  ASSERT_EQ(requested.status, 202) << requested.body;
  EXPECT_EQ(testsupport::query_text(site.paths.db_path(), "SELECT group_concat(name) FROM students"),
            "Ada,Deniz,Sonradan")
      << "nothing is swapped while the program runs";
  EXPECT_EQ(json_of(site.call("GET", "/api/v1/yedekler/"))["geri_yukleme_istegi"], true);

  // Stands for the next start of the program, which is when the files are swapped.
  const data::RequestedRestore next = data::finish_requested_restore(site.paths, NOW);
  EXPECT_EQ(next.outcome, data::RequestedRestore::Outcome::Restored) << next.note;
  // The path is dereferenced below, so the test must stop here if the replaced database was not
  // kept.
  ASSERT_TRUE(next.kept);
  EXPECT_EQ(testsupport::query_text(site.paths.db_path(), "SELECT group_concat(name) FROM students"), "Ada,Deniz");
  EXPECT_EQ(testsupport::query_text(*next.kept, "SELECT group_concat(name) FROM students"), "Ada,Deniz,Sonradan");
}

// A new computer: no password yet, the data locked, and a backup of the old
// one chosen in the file dialog opens with the old password and brings it.
TEST(BackupRoutesTest, AFreshInstallationRestoresAChosenFileAndTakesItsPassword) {
  constexpr const char* OLD_PASSWORD = "eski bilgisayar 2024";
  // Another key seed and another password than the defaults, so the restored site can match this
  // one only through what the backup carried.
  Site old_computer(true, 7, OLD_PASSWORD);
  const fs::path copy = *data::daily_backup(old_computer.paths.db_path(), old_computer.paths.backups, DAY);
  Site fresh(/*with_password=*/false);
  fresh.open = false;
  // The file lies outside the fresh site's backup folder, so it can be named only by a handle and
  // not by a name from the list.
  const std::string handle = fresh.chosen.add(desktop::ChosenKind::File, copy);

  const Response requested =
      fresh.call("POST", "/api/v1/yedekler/geri-yukle/", {{"tutamak", handle}, {"parola", OLD_PASSWORD}});
  ASSERT_EQ(requested.status, 202) << requested.body;
  EXPECT_EQ(json_of(requested)["parola_degisir"], true);
  EXPECT_EQ(json_of(requested)["mesaj"],
            "Geri yükleme hazır: programı kapatıp yeniden açtığınızda bu yedek veri dosyasının yerine konacak; şimdiki "
            "veri dosyası tarihli bir adla saklanacak. Uygulama parolası bundan sonra bu yedeğin parolası olacak.");

  const data::RequestedRestore next = data::finish_requested_restore(fresh.paths, NOW);
  EXPECT_EQ(next.outcome, data::RequestedRestore::Outcome::Restored) << next.note;
  EXPECT_TRUE(next.security_changed);
  EXPECT_EQ(testsupport::query_text(fresh.paths.db_path(), "SELECT group_concat(name) FROM students"), "Ada,Deniz");
  // Both files have to arrive together: a key file that does not match the security file would
  // make later backups be skipped.
  EXPECT_EQ(read_file(fresh.paths.data / "guvenlik.json"), read_file(old_computer.paths.data / "guvenlik.json"));
  EXPECT_EQ(read_file(fresh.paths.data / "yedekleme.json"), read_file(old_computer.paths.data / "yedekleme.json"));
}

}  // namespace

namespace {

// What the window's dialog hands the page: a handle and the bare name, never
// the path; and a handle resolves only for its own kind.
TEST(ChosenFilesTest, TheReplyForADialogNamesTheChoiceByHandleAndName) {
  TempDir dir;
  const fs::path stick = dir / "USB Bellek";
  desktop::ChosenFiles chosen;
  const Json reply = Json::parse(desktop::chosen_path_reply(chosen, desktop::ChosenKind::Folder, stick));
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["ad"], "USB Bellek");
  EXPECT_EQ(reply.dump().find(dir.path().string()), std::string::npos) << reply.dump();
  const std::string handle = reply["tutamak"];
  EXPECT_EQ(handle.size(), 22u);
  EXPECT_EQ(chosen.find(handle, desktop::ChosenKind::Folder), stick);
  // The wrong kind gives nothing rather than an error, just as an unknown handle would be refused
  // by the routes.
  EXPECT_EQ(chosen.find(handle, desktop::ChosenKind::File), std::nullopt);
  EXPECT_NE(Json::parse(desktop::chosen_path_reply(chosen, desktop::ChosenKind::Folder, stick))["tutamak"], handle)
      << "every choice gets a handle of its own";

  // A dialog closed without a choice and a relative path get the same answer, with no handle in
  // it.
  for (const std::optional<fs::path>& none : {std::optional<fs::path>(), std::optional<fs::path>("goreli/yol")}) {
    const Json cancelled = Json::parse(desktop::chosen_path_reply(chosen, desktop::ChosenKind::File, none));
    EXPECT_EQ(cancelled["ok"], false);
    EXPECT_FALSE(cancelled.contains("tutamak"));
  }
}

}  // namespace
