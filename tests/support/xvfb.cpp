#include "tests/support/xvfb.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "desktop/child_process.hpp"
#include "tests/support/test_support.hpp"

extern char** environ;

namespace testsupport {

Xvfb::Xvfb() {
  const auto program = desktop::find_program("Xvfb");
  if (!program) return;
  int fds[2];
  if (::pipe(fds) != 0) return;
  // Xvfb picks a free display and writes its number to fd 3.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addclose(&actions, fds[0]);  // before fd 3 is taken: it may be fd 3
  ::posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 0, 0);
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0, 0);
  std::vector<std::string> args = {program->string(), "-displayfd", "3",  "-screen", "0",
                                   "1400x960x24",     "-nolisten",  "tcp", "-noreset"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program->c_str(), &actions, nullptr, argv.data(), ::environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return;
  }
  pid_ = pid;
  std::string number;
  pollfd ready{fds[0], POLLIN, 0};
  while (::poll(&ready, 1, 20000) > 0) {
    char c = 0;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

Xvfb::~Xvfb() { stop(); }

void Xvfb::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

bool Xvfb::screenshot(const std::filesystem::path& png) const {
  if (!running()) return false;
  const auto import = desktop::find_program("import");
  if (!import) return false;
  ProcessOptions options;
  options.env["DISPLAY"] = display_;
  options.timeout = std::chrono::seconds(30);
  const ProcessResult result = run_process(*import, {"-window", "root", png.string()}, options);
  return result.exit_code == 0 && std::filesystem::exists(png);
}

std::map<std::string, std::optional<std::string>> window_test_environment(const std::string& display) {
  std::map<std::string, std::optional<std::string>> env;
  env["DISPLAY"] = display;
  env["WAYLAND_DISPLAY"] = std::nullopt;
  env["QT_QPA_PLATFORM"] = "xcb";
  if (::geteuid() == 0) env["QTWEBENGINE_DISABLE_SANDBOX"] = "1";
  return env;
}

}  // namespace testsupport
