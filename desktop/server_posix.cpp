// The readiness probe's TCP connection on POSIX systems.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

#include "base/os_error.hpp"
#include "desktop/server.hpp"
#include "desktop/server_internal.hpp"

namespace desktop {

void detail::tcp_probe(const std::string& host, int port, double timeout) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) base::throw_socket_error("cannot resolve " + host, rc == EAI_SYSTEM ? errno : EHOSTUNREACH);

  int error = ECONNREFUSED;
  for (addrinfo* address = found; address; address = address->ai_next) {
    const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    int result = ::connect(fd, address->ai_addr, address->ai_addrlen);
    if (result != 0 && errno == EINPROGRESS) {
      pollfd waiting{fd, POLLOUT, 0};
      const int millis = static_cast<int>(timeout * 1000.0);
      int ready;
      do {
        ready = ::poll(&waiting, 1, millis < 0 ? 0 : millis);
      } while (ready < 0 && errno == EINTR);
      if (ready == 0) {
        error = ETIMEDOUT;
      } else if (ready < 0) {
        error = errno;
      } else {
        int so_error = 0;
        socklen_t length = sizeof so_error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &length);
        if (so_error == 0) result = 0;
        error = so_error;
      }
    } else if (result != 0) {
      error = errno;
    }
    ::close(fd);
    if (result == 0) {
      ::freeaddrinfo(found);
      return;
    }
  }
  ::freeaddrinfo(found);
  base::throw_socket_error("cannot connect to " + host + ":" + std::to_string(port), error);
}

}  // namespace desktop
