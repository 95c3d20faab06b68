// Who may read the application's files: on a shared school computer, only the
// user. Every writer runs here under the usual umask 022, which would let all
// accounts read; its folders must still come out 0700 and its files 0600.
#include "base/private_files.hpp"

#include <exception>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <functional>
#include <map>

#include "backend/framework/db.hpp"
#include "backend/shared/security/security_store.hpp"
#include "backup_format/backup_crypto.hpp"
#include "base/durable_file.hpp"
#include "data/backup.hpp"
#include "data/lock.hpp"
#include "data/paths.hpp"
#include "data/version.hpp"
#include "data/version_stamp.hpp"
#include "desktop/logging_setup.hpp"
#include "desktop/window.hpp"
#include "rthook/rthook_ox.hpp"
#include "tests/support/file_modes.hpp"
#include "tests/support/test_keys.hpp"
#include "tests/support/test_support.hpp"

namespace security = backend::shared::security;

namespace desktop {
using namespace backup_format;
namespace {

namespace fs = std::filesystem;
using testing::IsEmpty;
using testsupport::mode_of;
using testsupport::not_private_under;
using testsupport::ScopedUmask;
using testsupport::TempDir;

// create_directories gives missing parents the mode the umask leaves, 0755 under 022; the
// permissions call sets only the last folder, whatever the umask is.
void make_folder(const fs::path& folder, fs::perms mode) {
  fs::create_directories(folder);
  fs::permissions(folder, mode);
}

constexpr fs::perms WIDE = fs::perms(0755);

// Each case prepares a home folder, lets ensure run and compares the modes of named paths. Folders
// that ensure makes come out 0700, parents included. Of those already there only the program's own
// are narrowed; one that the user chose, or that is part of the user's own layout, keeps its mode.
TEST(PrivateFoldersTest, EnsureMakesNewFoldersPrivateAndNarrowsOnlyTheProgramsOwn) {
  const ScopedUmask usual(022);
  struct Case {
    const char* name;
    // Run before ensure, with the temporary folder; gives the environment.
    std::function<base::Environ(const fs::path&)> before;
    // Paths under the temporary folder and the mode each must have after.
    std::map<std::string, std::string> modes;
  };
  const std::vector<Case> cases = {
      {"first start in the platform layout: every folder made, parents too",
       [](const fs::path& t) {
         make_folder(t / "ev", WIDE);
         return base::Environ{{"HOME", base::utf8_text(t / "ev")}};
       },
       {{"ev", "0755"},
        {"ev/.local", "0700"},
        {"ev/.local/share", "0700"},
        {"ev/.local/share/orlavex", "0700"},
        {"ev/.local/share/orlavex/data", "0700"},
        {"ev/.local/share/orlavex/backups", "0700"},
        {"ev/.local/state", "0700"},
        {"ev/.local/state/orlavex", "0700"},
        {"ev/.local/state/orlavex/logs", "0700"},
        {"ev/.cache", "0700"},
        {"ev/.cache/orlavex", "0700"}}},
      {"an earlier version's folders in the platform layout: root and the four narrowed",
       [](const fs::path& t) {
         for (const char* folder : {"ev/.local/share/orlavex/data", "ev/.local/share/orlavex/backups",
                                    "ev/.local/state/orlavex/logs", "ev/.cache/orlavex"}) {
           make_folder(t / folder, WIDE);
         }
         // 0750 is open to the group alone and 0705 to others alone, so narrowing has to clear
         // both sets of bits.
         fs::permissions(t / "ev/.local/share/orlavex", fs::perms(0750));
         fs::permissions(t / "ev/.cache/orlavex", fs::perms(0705));
         return base::Environ{{"HOME", base::utf8_text(t / "ev")}};
       },
       {{"ev/.local/share", "0755"},  // not the program's: the user's own
        {"ev/.local/share/orlavex", "0700"},
        {"ev/.local/share/orlavex/data", "0700"},
        {"ev/.local/share/orlavex/backups", "0700"},
        {"ev/.local/state/orlavex", "0755"},
        {"ev/.local/state/orlavex/logs", "0700"},
        {"ev/.cache/orlavex", "0700"}}},
      {"a chosen data folder that exists keeps its mode; the four are narrowed",
       [](const fs::path& t) {
         for (const char* folder : {"okul/data", "okul/backups", "okul/logs", "okul/cache"}) {
           make_folder(t / folder, WIDE);
         }
         // The loop made this parent only in passing. Its mode is set outright, so that the
         // unchanged 0755 in the table does not rest on the umask.
         fs::permissions(t / "okul", WIDE);
         return base::Environ{{"OX_APP_HOME", base::utf8_text(t / "okul")}};
       },
       {{"okul", "0755"}, {"okul/data", "0700"}, {"okul/backups", "0700"}, {"okul/logs", "0700"},
        {"okul/cache", "0700"}}},
      {"a chosen data folder that the program makes is private",
       [](const fs::path& t) { return base::Environ{{"OX_APP_HOME", base::utf8_text(t / "yeni" / "okul")}}; },
       {{"yeni", "0700"}, {"yeni/okul", "0700"}, {"yeni/okul/data", "0700"}, {"yeni/okul/cache", "0700"}}},
      {"a linked data folder is the user's doing: the link's target keeps its mode",
       [](const fs::path& t) {
         make_folder(t / "baska-yer", WIDE);
         fs::create_directories(t / "okul");
         // The data path is a link here, and a chmod through it would change the folder it points
         // to; baska-yer staying 0755 shows that it was left alone.
         fs::create_directory_symlink(t / "baska-yer", t / "okul" / "data");
         return base::Environ{{"OX_APP_HOME", base::utf8_text(t / "okul")}};
       },
       {{"baska-yer", "0755"}, {"okul/backups", "0700"}}},
  };
  for (const Case& c : cases) {
    // A new temporary folder for each case keeps the modes that one case leaves from reaching the
    // next.
    TempDir tmp;
    const base::Environ env = c.before(tmp.path());
    // The platform is named and the environment comes from the case, so neither the machine nor
    // the process's own variables decide which layout is tested.
    const data::AppPaths paths = data::resolve_app_paths(&env, "linux");
    paths.ensure(data::root_kind(&env));
    paths.ensure(data::root_kind(&env));  // a second start changes nothing more
    for (const auto& [path, mode] : c.modes) EXPECT_EQ(mode_of(tmp / path), mode) << c.name << ": " << path;
  }
}

// An empty OX_APP_HOME counts as unset: the root is then the program's own, as when the variable
// is missing.
TEST(PrivateFoldersTest, RootKindFollowsTheChosenDataFolder) {
  const base::Environ chosen{{"OX_APP_HOME", "/srv/okul"}, {"HOME", "/home/u"}};
  const base::Environ empty{{"OX_APP_HOME", ""}, {"HOME", "/home/u"}};
  const base::Environ none{{"HOME", "/home/u"}};
  EXPECT_EQ(data::root_kind(&chosen), data::AppPaths::Root::ChosenByUser);
  EXPECT_EQ(data::root_kind(&empty), data::AppPaths::Root::Own);
  EXPECT_EQ(data::root_kind(&none), data::AppPaths::Root::Own);
}

// A toolkit that only records that it ran; the profile folder is the launcher's.
class NoWindow : public ToolkitWindow {
 public:
  NativeWindow* native_window() override { return nullptr; }
};
// create_window hands out a reference to a member, so the window is valid only while the toolkit
// lives. start returns at once, which lets open_window come back instead of waiting on an event
// loop.
class NoToolkit : public WindowToolkit {
 public:
  void allow_downloads() override {}
  ToolkitWindow& create_window(const WindowSpec&) override { return window_; }
  void start(const StartOptions&) override {}

 private:
  NoWindow window_;
};

// Hands the record straight to the given sink, past the named logger and the sinks it holds.
void log_line(base::RotatingFileSink& sink, const std::string& text) {
  sink.handle(base::LogRecord{"orlavex", base::LogLevel::Info, text, nullptr, std::chrono::system_clock::now()});
}

// Runs the writers one after another under a root that does not exist yet, then compares the modes
// of the expected paths. The order matters: the backup is taken from the database that an earlier
// step made, and the security file is archived only by the second store. The last sweep over the
// whole root catches a file that the table does not list.
TEST(PrivateFilesTest, EveryWriterMakesItsFoldersAndFilesPrivate) {
  namespace crypto = backend::shared::crypto;
  const ScopedUmask usual(022);
  TempDir tmp;
  // Nothing exists yet: each writer makes the folders it needs.
  const fs::path root = tmp / "uygulama";
  const fs::path data = root / "data";
  const crypto::SecretBytes key = testsupport::key_of(7);
  const data::Date day = std::chrono::year{2025} / 3 / 1;
  // Kept open to the end, so that SQLite's -wal and -shm files are still there.
  std::unique_ptr<framework::Connection> database;

  struct Step {
    const char* what;
    std::function<void()> run;
  };
  const std::vector<Step> steps = {
      {"the log, and a rotation",
       [&] {
         configure_logging(root / "logs");
         base::get_logger(LOGGER_NAME).info("Orlavex başlıyor.");
         // A second sink on the same file, built with 64 and 3. Its three lines must turn the log
         // over often enough to leave uygulama.log.3, which the mode table looks for.
         base::RotatingFileSink small(root / "logs" / "uygulama.log", 64, 3);
         for (int i = 0; i < 3; ++i) log_line(small, "döndürmeye yetecek kadar uzun bir günlük satırı " + std::to_string(i));
       }},
      {"the single-instance lock",
       [&] {
         data::SingleInstanceLock lock(root / "instance.lock");
         lock.acquire();
       }},
      {"the version stamp", [&] { data::write_version_stamp(data / "surum.json", "1.4.0"); }},
      {"the database and its log files",
       [&] {
         database = std::make_unique<framework::Connection>(data / "db.sqlite3");
         database->execute("CREATE TABLE ogrenci (ad TEXT); INSERT INTO ogrenci VALUES ('Ayşe');");
       }},
      {"the backup key file", [&] { ensure_public_config(data, ByteView(key.data(), key.size())); }},
      {"the security file, and its archive after a change",
       [&] {
         security::store_security(data, security::seal_data_key("okul disiplin 2025", key, testsupport::SMALL_COST),
                                  day);
         // This second store, under another password, is what leaves the archive named after day;
         // the first has nothing to archive.
         security::store_security(data, security::seal_data_key("yeni parola 2026", key, testsupport::SMALL_COST),
                                  day);
       }},
      {"a daily backup", [&] { ASSERT_TRUE(data::daily_backup(data / "db.sqlite3", root / "backups", day)); }},
      {"the font configuration",
       [&] { ASSERT_TRUE(rthook_ox::setup_fontconfig(testsupport::source_root(), root / "cache")); }},
      {"the web view's profile folder",
       [&] {
         NoToolkit toolkit;
         OpenWindowOptions options;
         options.storage_path = root / "cache" / "webview";
         options.toolkit = &toolkit;
         options.platform = "linux";
         // Nothing needs to answer at this address, since the toolkit loads no page.
         open_window("http://127.0.0.1:9/", options);
       }},
  };
  // An ASSERT inside a step leaves only that step's lambda, so the later steps still run; the
  // trace tells which one failed.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.run();
  }

  const std::map<std::string, std::string> modes = {
      {".", "0700"},
      {"instance.lock", "0600"},
      {"logs", "0700"},
      {"logs/uygulama.log", "0600"},
      {"logs/uygulama.log.1", "0600"},
      {"logs/uygulama.log.3", "0600"},
      {"data", "0700"},
      {"data/surum.json", "0600"},
      {"data/db.sqlite3", "0600"},
      {"data/db.sqlite3-wal", "0600"},
      {"data/db.sqlite3-shm", "0600"},
      {"data/yedekleme.json", "0600"},
      {"data/guvenlik.json", "0600"},
      {"data/guvenlik-arsiv-2025-03-01.json", "0600"},
      {"backups", "0700"},
      {"backups/gunluk-2025-03-01.oxbak", "0600"},
      {"cache", "0700"},
      {"cache/fonts.conf", "0600"},
      {"cache/fontconfig", "0700"},
      {"cache/webview", "0700"},
  };
  for (const auto& [path, mode] : modes) EXPECT_EQ(mode_of(root / path), mode) << path;
  EXPECT_THAT(not_private_under(root), IsEmpty());
  // The named logger outlives this test while its log file lies in tmp, so its sinks are taken off
  // and closed at the end.
  for (auto& sink : base::get_logger(LOGGER_NAME).remove_sinks()) sink->close();
}


// A file that cannot be opened is reported with the system's own reason,
// never a made-up "permission denied".
TEST(ReadFileBytesTest, AFailedOpenCarriesTheSystemsReason) {
  TempDir dir;
  const fs::path file = dir.path() / "veri.bin";
  testsupport::write_file(file, "abc");
  const fs::path loop = dir.path() / "halka";
  // A link that names itself can never be resolved, which the system reports as ELOOP.
  fs::create_symlink(loop, loop);

  struct Case {
    const char* name;
    fs::path path;
    std::function<void()> before;
    int expected;
  };
  // Saved first, because one case lowers the limit for the whole process and whatever runs after
  // it needs the old one back.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const std::vector<Case> cases = {
      {"descriptors exhausted", file,
       [&] {
         // RLIMIT_NOFILE is one more than the highest descriptor number a new open may get, so 3
         // leaves only 0 to 2. The hard limit is copied unchanged, which is what allows the soft
         // limit to be raised again afterwards.
         rlimit none = saved;
         // Below every descriptor already open: the next open fails.
         none.rlim_cur = 3;
         setrlimit(RLIMIT_NOFILE, &none);
       },
       EMFILE},
      {"a loop of links", loop, [] {}, ELOOP},
      {"a file inside a file", file / "ic", [] {}, ENOTDIR},
      {"missing", dir.path() / "yok", [] {}, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Zero stands for no error. If the read succeeds, the comparison below fails, because none of
    // the expected codes is zero.
    int code = 0;
    std::exception_ptr failure;
    c.before();
    try {
      base::read_file_bytes(c.path);
    } catch (...) {
      // Looked at only once descriptors are back: the sanitizer's checks
      // of a call on the error need descriptors of their own.
      failure = std::current_exception();
    }
    setrlimit(RLIMIT_NOFILE, &saved);
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const fs::filesystem_error& error) {
      code = error.code().value();
    }
    EXPECT_EQ(code, c.expected);
  }
}

}  // namespace
}  // namespace desktop
