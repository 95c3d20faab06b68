#include "desktop/main.hpp"

#include <ctime>

#include "backend/shared/security/security_store.hpp"
#include "base/console.hpp"
#include "base/environ.hpp"
#include "base/error_text.hpp"
#include "base/private_files.hpp"
#include "base/process_arguments.hpp"
#include "data/backup.hpp"
#include "data/errors.hpp"
#include "data/integrity.hpp"
#include "data/launch_database.hpp"
#include "data/lock.hpp"
#include "data/restore.hpp"
#include "data/restore_journal.hpp"
#include "data/schema.hpp"
#include "data/version.hpp"
#include "data/version_stamp.hpp"
#include "desktop/backend_bootstrap.hpp"
#include "desktop/dialogs.hpp"
#include "desktop/health_check.hpp"
#include "desktop/restore_tool.hpp"
#include "desktop/logging_setup.hpp"
#include "desktop/server.hpp"
#include "desktop/session_guard.hpp"
#include "desktop/window.hpp"

namespace desktop {

namespace {

constexpr const char* UNEXPECTED_MESSAGE = "Program açılırken beklenmeyen bir hata oluştu.";
constexpr const char* UNEXPECTED_HINT =
    "Programı yeniden başlatmayı deneyin. Sorun sürerse veri klasöründeki logs/uygulama.log "
    "dosyasını okul bilişim sorumlusuna iletin.";

}  // namespace

void prepare_data(const data::AppPaths& paths, const std::string& version) {
  // Version gate, integrity check, then the schema's own version gate: all
  // before any backup step, so rotation never removes sound backups while
  // the data are damaged or a newer version's.
  // A restore cut short leaves its journal: the whole old state or the whole
  // restored one is made whole before anything looks at the data.
  if (const auto note = data::restore_recovery_note(data::finish_interrupted_restore(paths.db_path()))) {
    base::get_logger(LOGGER_NAME).warning("%s", *note);
  }
  // A restore asked for in the window is carried out here, before any gate
  // opens the database: the image it checked takes the database's place.
  if (const auto requested = data::finish_requested_restore(paths, std::time(nullptr)); !requested.note.empty()) {
    base::get_logger(LOGGER_NAME).warning("%s", requested.note);
  }
  data::ensure_stamp_compatible(paths.version_stamp_path(), version);
  data::ensure_database_present(paths.db_path(),
                                {paths.version_stamp_path(), backend::shared::security::security_path(paths.data)},
                                paths.backups);
  data::check_database_integrity(paths.db_path(), paths.backups);
  // From here one connection serves the schema gate, the backups and the
  // migrations (the backend's pool opens its own), the settings are read
  // once, the migrations folder and the backup folder listed once.
  data::LaunchDatabase database(paths.db_path());
  framework::Settings settings = read_backend_settings(data::resolve_backend_dir(), paths.data);
  const framework::MigrationLoader shipped(settings.migrations_dir);
  data::ensure_schema_known(shipped, database, version);
  data::BackupFolder backups(paths.backups);
  data::encrypt_legacy_backups(backups, paths.data);
  data::daily_backup(database, backups);
  data::rotate_backups(backups);
  prepare_backend(std::move(settings));
  if (has_pending_migrations(shipped, database)) data::pre_migrate_backup(database, backups, version);
  run_migrations(shipped, database);
  database.close();
  data::write_version_stamp(paths.version_stamp_path(), version);
}

int serve(const data::AppPaths& paths, const std::string& token, bool autotest) {
  framework::Handler app = build_web_application();
  assert_session_guard_installed();
  // The server stops on every way out: its destructor stops it.
  BackgroundServer server(std::move(app));
  const std::string base_url = server.start();
  server.wait_until_ready();
  check_health(base_url, token);
  if (autotest) {
    base::get_logger(LOGGER_NAME).info("Açılış denetimi başarılı.");
  } else {
    require_window_runtime();
    OpenWindowOptions window;
    window.storage_path = paths.webview_storage_path();
    open_window(window_url(base_url, token), window);
  }
  server.stop();
  return data::EXIT_OK;
}

int run(std::optional<std::vector<std::string>> args) {
  base::make_new_files_private();
  const LaunchOptions options = parse_launch_options(args ? *args : base::process_arguments());
  const data::AppPaths paths = resolve_paths(options);
  // Before the first folder: a path Windows cannot take would fail halfway,
  // after the folders, the lock and the log already exist.
  if (const auto problem = data::path_length_problem(paths)) {
    base::write_stderr(*problem + "\n");
    show_error("Veri klasörü kullanılamıyor", *problem);
    return data::EXIT_UNEXPECTED;
  }
  paths.ensure(data::root_kind());
  base::Logger& log = configure_logging(paths.logs, base::LogLevel::Info, options.autotest);

  const std::optional<std::string> hook_warning = base::env_get(nullptr, ENV_RTHOOK_WARNING);
  base::env_unset(ENV_RTHOOK_WARNING);
  if (hook_warning && !hook_warning->empty()) log.warning("Paket ortamı uyarısı: %s", *hook_warning);

  const std::string version = data::get_app_version();
  log.info("Orlavex %s başlıyor.", version);
  if (auto warning = data::check_sync_hazard(paths.root)) log.warning("%s", *warning);

  data::SingleInstanceLock lock(paths.lock_path());
  // Runs on every way out of the guarded steps: the server has already been
  // stopped inside serve; then the token leaves the environment, then the
  // lock is released. A failure here replaces the one that led here.
  auto clean_up = [&] {
    base::env_unset(ENV_TOKEN);
    lock.release();
  };
  try {
    lock.acquire();  // raises AlreadyRunningError
    int result = data::EXIT_OK;
    try {
      const std::string token = generate_session_token();
      base::env_set(ENV_TOKEN, token);
      prepare_data(paths, version);
      result = serve(paths, token, options.autotest);
    } catch (...) {
      clean_up();
      throw;
    }
    clean_up();
    return result;
  } catch (const data::StartupError& error) {
    log.error("Açılış durdu: %s", error.message());
    show_error(error.title(), with_restore_tool_path(error.full_message()));
    return error.exit_code();
  } catch (...) {
    log.exception(std::current_exception(), "Açılışta beklenmeyen hata.");
    show_error("Orlavex açılamadı", std::string(UNEXPECTED_MESSAGE) + "\n\n" + UNEXPECTED_HINT);
    return data::EXIT_UNEXPECTED;
  }
}

int run_entry(const std::function<int()>& launch) noexcept {
  try {
    return launch();
  } catch (...) {
    try {
      base::write_stderr("Orlavex başlatılamadı:\n" + base::error_details(std::current_exception()) + "\n");
    } catch (...) {
      // Not even the description could be made: the status says enough.
    }
    return data::EXIT_UNEXPECTED;
  }
}

}  // namespace desktop
