#include <csignal>
#include <cstdio>
#include <iostream>

#include <termios.h>
#include <unistd.h>

#include "tools/orlavex-yedek/password_input.hpp"

namespace yedek {

namespace {

// The terminal settings to put back if a signal ends the tool while echo is off.
termios saved_settings;
volatile std::sig_atomic_t echo_off = 0;

// Every signal whose default action ends the process and that can be caught:
// a terminal left without echo after any of them types the next commands
// blind. (SIGKILL cannot be caught; the stop signals do not end the tool.)
constexpr int ENDING_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,
                                  SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM,
                                  SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS};
constexpr std::size_t SIGNAL_COUNT = sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0];

extern "C" void restore_and_reraise(int signal_number) {
  // Both calls are async-signal-safe.
  if (echo_off) tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal_number, &fallback, nullptr);
  raise(signal_number);
}

// Puts the handler on every ending signal for its lifetime and the previous
// actions back afterwards.
class EchoGuard {
 public:
  EchoGuard() {
    struct sigaction action {};
    action.sa_handler = restore_and_reraise;
    sigemptyset(&action.sa_mask);
    // The other ending signals wait while the handler puts the terminal back.
    for (int signal_number : ENDING_SIGNALS) sigaddset(&action.sa_mask, signal_number);
    for (std::size_t i = 0; i < SIGNAL_COUNT; ++i) sigaction(ENDING_SIGNALS[i], &action, &previous_[i]);
  }
  ~EchoGuard() {
    for (std::size_t i = 0; i < SIGNAL_COUNT; ++i) sigaction(ENDING_SIGNALS[i], &previous_[i], nullptr);
  }
  EchoGuard(const EchoGuard&) = delete;
  EchoGuard& operator=(const EchoGuard&) = delete;

 private:
  struct sigaction previous_[SIGNAL_COUNT] {};
};

}  // namespace

bool stdin_is_terminal() { return isatty(STDIN_FILENO) == 1; }

std::optional<std::string> read_hidden_line(const std::string& prompt) {
  std::cerr << prompt << std::flush;
  if (tcgetattr(STDIN_FILENO, &saved_settings) != 0) return read_stdin_line();
  termios quiet = saved_settings;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  quiet.c_lflag |= ECHONL;
  std::optional<std::string> line;
  {
    EchoGuard guard;
    echo_off = 1;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    line = read_stdin_line();
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_settings);
    echo_off = 0;
  }
  return line;
}

}  // namespace yedek
