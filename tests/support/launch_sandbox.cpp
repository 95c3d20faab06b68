#include "tests/support/launch_sandbox.hpp"

#include <cstdlib>

namespace testsupport {

namespace fs = std::filesystem;

LaunchSandbox::LaunchSandbox() {
  const char* inherited = std::getenv("PATH");
  path_after_bin = inherited ? inherited : "/usr/bin:/bin";
  fs::create_directories(bin);
  for (const char* name : {"zenity", "kdialog"}) {
    write_script(bin / name, "printf '%s\\n' \"$@\" >> '" + record().string() + "'");
  }
}

ProcessOptions LaunchSandbox::options(const Env& extra) const {
  ProcessOptions options;
  options.env["PATH"] = bin.string() + ":" + path_after_bin;
  options.env["OX_SESSION_TOKEN"] = std::nullopt;
  for (const auto& [name, value] : extra) options.env[name] = value;
  return options;
}

ProcessResult LaunchSandbox::launch(const Env& extra) const {
  return run_process(orlavex_exe(), {"--autotest", "--data-dir", home.string()}, options(extra));
}

bool LaunchSandbox::dialog_shown() const { return fs::exists(record()); }

std::string LaunchSandbox::dialogs() const { return dialog_shown() ? read_file(record()) : std::string(); }

void LaunchSandbox::clear_dialogs() const { fs::remove(record()); }

std::string LaunchSandbox::log() const { return read_file(home / "logs" / "uygulama.log"); }

}  // namespace testsupport
