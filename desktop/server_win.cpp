// The readiness probe's TCP connection on Windows (Winsock 2).
#include <winsock2.h>
#include <ws2tcpip.h>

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
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    base::throw_socket_error("cannot resolve " + host, ::WSAGetLastError());
  }
  int error = WSAECONNREFUSED;
  for (addrinfo* address = found; address; address = address->ai_next) {
    SOCKET s = ::socket(address->ai_family, address->ai_socktype, address->ai_protocol);
    if (s == INVALID_SOCKET) {
      error = ::WSAGetLastError();
      continue;
    }
    u_long non_blocking = 1;
    ::ioctlsocket(s, FIONBIO, &non_blocking);
    bool connected = ::connect(s, address->ai_addr, static_cast<int>(address->ai_addrlen)) == 0;
    if (!connected && ::WSAGetLastError() == WSAEWOULDBLOCK) {
      fd_set writable;
      fd_set failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(s, &writable);
      FD_SET(s, &failed);
      const long micros = static_cast<long>(timeout * 1e6);
      timeval limit{micros / 1000000, micros % 1000000};
      const int ready = ::select(0, nullptr, &writable, &failed, &limit);
      if (ready == 0) {
        error = WSAETIMEDOUT;
      } else if (ready < 0) {
        error = ::WSAGetLastError();
      } else {
        int so_error = 0;
        int length = sizeof so_error;
        ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &length);
        connected = so_error == 0 && FD_ISSET(s, &writable);
        error = so_error;
      }
    } else if (!connected) {
      error = ::WSAGetLastError();
    }
    ::closesocket(s);
    if (connected) {
      ::freeaddrinfo(found);
      return;
    }
  }
  ::freeaddrinfo(found);
  base::throw_socket_error("cannot connect to " + host + ":" + std::to_string(port), error);
}

}  // namespace desktop
