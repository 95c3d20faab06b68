// A flood of strangers against the guarded backend on a real loopback server
// in a child process: 1000 connections at once, each sending the head of a
// 1 MiB password request and as much of its body as the server takes. The
// guard refuses each from its head, so no body is kept; the child's peak
// resident size grows by less than 1000 connections' bounded read buffers,
// and once they are gone its resident size is back near where it began.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/backend_bootstrap.hpp"
#include "desktop/server.hpp"
#include "desktop/session_guard.hpp"
#include "tests/support/background_process.hpp"
#include "tests/support/test_support.hpp"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int CONNECTIONS = 1000;
constexpr std::size_t BODY = 1024 * 1024;
// 1000 connections' read buffers (64 KiB head + 8 KiB) with the rest of a
// connection's state: the most the flood may add to the child's peak.
constexpr long PEAK_GROWTH_LIMIT_KB = 96 * 1024;
// Left held once every connection has closed.
constexpr long AFTER_GROWTH_LIMIT_KB = 32 * 1024;

// A line "Name:   123 kB" of /proc/<pid>/status, in kB.
long status_kb(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}

long open_descriptors(pid_t pid) {
  long count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) ++count;
  return count;
}

int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("connect");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

TEST(ServerFloodTest, StrangersSendingBodiesHoldBoundedMemory) {
  testsupport::TempDir dir;
  testsupport::BackgroundProcess child = testsupport::BackgroundProcess::fork_call([&](int out) {
    try {
      fs::create_directories(dir / "data");
      ::setenv(ENV_TOKEN, generate_session_token().c_str(), 1);
      prepare_backend(testsupport::source_root() / "backend", dir / "data");
      run_migrations();
      BackgroundServer server(build_web_application());
      server.start();
      server.wait_until_ready();
      const std::string port = std::to_string(server.port()) + "\n";
      if (::write(out, port.data(), port.size()) < 0) ::_exit(1);
      for (;;) ::pause();
    } catch (...) {
      ::_exit(2);
    }
  });
  const std::string port_line = child.read_line(60s);
  ASSERT_FALSE(port_line.empty()) << "the server did not start";
  const int port = std::stoi(port_line);
  const pid_t pid = child.pid();
  const long descriptors_before = open_descriptors(pid);
  const long rss_before = status_kb(pid, "VmRSS");
  const long peak_before = status_kb(pid, "VmHWM");

  const std::string head = "POST /api/v1/guvenlik/parola/ HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                           "Content-Type: application/json\r\nContent-Length: " + std::to_string(BODY) + "\r\n\r\n";
  const std::string request = head + std::string(BODY, ' ');
  struct Client {
    int fd = -1;
    std::size_t sent = 0;
    std::string answer;
    bool done = false;
  };
  std::vector<Client> clients;
  for (int i = 0; i < CONNECTIONS; ++i) {
    Client client;
    client.fd = connect_to(port);
    clients.push_back(std::move(client));
  }
  // Sends as much as each connection takes, round after round, and reads
  // what comes back, until every connection has its refusal and has sent
  // all it could (or was closed).
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  std::size_t finished = 0;
  while (finished < clients.size() && std::chrono::steady_clock::now() < deadline) {
    finished = 0;
    bool progress = false;
    for (auto& client : clients) {
      if (client.done) {
        ++finished;
        continue;
      }
      if (client.sent < request.size()) {
        const ssize_t n = ::send(client.fd, request.data() + client.sent, request.size() - client.sent, MSG_NOSIGNAL);
        if (n > 0) {
          client.sent += static_cast<std::size_t>(n);
          progress = true;
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
          client.sent = request.size();  // closed by the server
        }
      }
      char buffer[4096];
      const ssize_t got = ::recv(client.fd, buffer, sizeof buffer, 0);
      if (got > 0) {
        client.answer.append(buffer, static_cast<std::size_t>(got));
        progress = true;
      }
      const bool answered = client.answer.find("\r\n\r\n") != std::string::npos;
      if (answered && (client.sent == request.size() || got == 0)) client.done = true;
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        if (!answered) client.done = true;  // counted below as unanswered
        client.sent = request.size();
      }
    }
    if (!progress) std::this_thread::sleep_for(5ms);
  }
  const long peak = status_kb(pid, "VmHWM");
  int refused = 0;
  for (auto& client : clients) {
    if (client.answer.rfind("HTTP/1.1 403", 0) == 0) ++refused;
    ::close(client.fd);
  }
  EXPECT_EQ(refused, CONNECTIONS);
  // The server closes its side within its linger time.
  const auto closed_by = std::chrono::steady_clock::now() + 60s;
  while (open_descriptors(pid) > descriptors_before && std::chrono::steady_clock::now() < closed_by) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_LE(open_descriptors(pid), descriptors_before);
  const long rss_after = status_kb(pid, "VmRSS");
  std::printf("resident before %ld kB, peak before %ld kB, peak %ld kB, resident after %ld kB\n", rss_before,
              peak_before, peak, rss_after);
  EXPECT_LT(peak - rss_before, PEAK_GROWTH_LIMIT_KB);
  EXPECT_LT(rss_after - rss_before, AFTER_GROWTH_LIMIT_KB);
}

}  // namespace
}  // namespace desktop
