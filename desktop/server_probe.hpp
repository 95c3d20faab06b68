// The launcher's check that a port takes connections, before it asks the
// server anything over HTTP.
#pragma once

#include <string>

namespace desktop {

// Opens and closes a TCP connection to host:port within `timeout` seconds.
// Throws std::system_error with the operating system's error.
void tcp_probe(const std::string& host, int port, double timeout);

}  // namespace desktop
