// A child process that keeps running while a test goes on: a foreign lock
// holder such as util-linux `flock`, or a forked copy of the test that holds
// a lock of its own. It runs in its own process group, so that ending it also
// ends whatever it started.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

class BackgroundProcess {
 public:
  // Runs `program` with `args`; its standard output is readable with read_line.
  static BackgroundProcess exec(const std::string& program, const std::vector<std::string>& args) {
    return BackgroundProcess([&](int) {
      std::vector<std::string> storage{program};
      storage.insert(storage.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& s : storage) argv.push_back(s.data());
      argv.push_back(nullptr);
      ::execvp(program.c_str(), argv.data());
    });
  }

  // Runs `body` in a forked copy of this process; `body` gets the write end
  // of the pipe that read_line reads. The copy ends with _exit afterwards.
  static BackgroundProcess fork_call(const std::function<void(int out_fd)>& body) { return BackgroundProcess(body); }

  BackgroundProcess(BackgroundProcess&& other) noexcept : pid_(other.pid_), out_(other.out_) {
    other.pid_ = -1;
    other.out_ = -1;
  }
  BackgroundProcess& operator=(BackgroundProcess&&) = delete;
  ~BackgroundProcess() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      wait();
    }
    if (out_ >= 0) ::close(out_);
  }

  pid_t pid() const { return pid_; }

  // The next line of output (without its line end), or "" when the child
  // closed its output or nothing came within `timeout`.
  std::string read_line(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      pollfd fd{out_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char c;
      if (::read(out_, &c, 1) != 1) return "";
      if (c == '\n') return line;
      line += c;
    }
  }

  // Sends `signal` to the child itself (not its group) and reaps it.
  int kill_and_wait(int signal) {
    ::kill(pid_, signal);
    return wait();
  }

 private:
  explicit BackgroundProcess(const std::function<void(int)>& body) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::close(pipe_fds[0]);
      ::dup2(pipe_fds[1], 1);
      body(pipe_fds[1]);
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);
    ::close(pipe_fds[1]);
    out_ = pipe_fds[0];
  }

  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    const pid_t group = pid_;
    pid_ = -1;
    ::kill(-group, SIGKILL);  // whatever the child left running
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  pid_t pid_ = -1;
  int out_ = -1;
};

}  // namespace testsupport
