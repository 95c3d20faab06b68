#include <csignal>
#include <cstdio>
#include <iostream>

#include <termios.h>
#include <unistd.h>

#include "tools/orlavex-yedek/password_input.hpp"

namespace yedek {

namespace {

// The terminal settings to put back if the user interrupts while echo is off.
termios saved_settings;
volatile std::sig_atomic_t echo_off = 0;

extern "C" void restore_and_reraise(int signal_number) {
  if (echo_off) tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

bool stdin_is_terminal() { return isatty(STDIN_FILENO) == 1; }

std::optional<std::string> read_hidden_line(const std::string& prompt) {
  std::cerr << prompt << std::flush;
  if (tcgetattr(STDIN_FILENO, &saved_settings) != 0) return read_stdin_line();
  termios quiet = saved_settings;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  quiet.c_lflag |= ECHONL;
  auto old_int = std::signal(SIGINT, restore_and_reraise);
  auto old_term = std::signal(SIGTERM, restore_and_reraise);
  auto old_hup = std::signal(SIGHUP, restore_and_reraise);
  echo_off = 1;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  std::optional<std::string> line = read_stdin_line();
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_settings);
  echo_off = 0;
  std::signal(SIGINT, old_int);
  std::signal(SIGTERM, old_term);
  std::signal(SIGHUP, old_hup);
  return line;
}

}  // namespace yedek
