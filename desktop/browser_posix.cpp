#include "desktop/browser.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace desktop {

namespace {

void start_xdg_open(std::string argument) {
  // The address is one argument of its own: no shell ever reads it.
  std::string program = "xdg-open";
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, ::environ);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "xdg-open");
  // The browser may stay in the foreground for long; the window must not
  // wait for it, and the child must not linger as a zombie.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

void open_in_browser(const std::string& url) { start_xdg_open(url); }

void open_with_default_program(const std::filesystem::path& file) { start_xdg_open(file.native()); }

}  // namespace desktop
