// The readiness probe's TCP connection, on the same Asio the server and the
// health check's client use, so one piece of code serves every platform and
// the socket library is started the way Asio starts it.
#include <utility>  // before Asio: Debian's Boost 1.81 with GCC 12 needs it

#include <chrono>
#include <string>
#include <system_error>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "base/os_error.hpp"
#include "desktop/server_probe.hpp"

namespace desktop {

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;

[[noreturn]] void fail(const std::string& what, const error_code& error) {
  // The socket calls' own codes go the launcher's one way, so that the log
  // shows the system's text; the resolver's codes have a category of their own.
  if (error.category() == boost::system::system_category()) base::throw_socket_error(what, error.value());
  throw std::system_error(std::error_code(error), what);
}

}  // namespace

void tcp_probe(const std::string& host, int port, double timeout) {
  net::io_context io;
  error_code error;
  // The launcher's own host is numeric and needs no lookup; a name is looked
  // up on this thread, as the probe's caller waits for it anyway.
  std::vector<tcp::endpoint> endpoints;
  const net::ip::address address = net::ip::make_address(host, error);
  if (!error) {
    endpoints.emplace_back(address, static_cast<unsigned short>(port));
  } else {
    error.clear();
    const tcp::resolver::results_type found =
        tcp::resolver(io).resolve(host, std::to_string(port), tcp::resolver::numeric_service, error);
    if (error) fail("cannot resolve " + host, error);
    for (const auto& entry : found) endpoints.push_back(entry.endpoint());
  }

  tcp::socket socket(io);
  bool finished = false;
  error = net::error::timed_out;
  net::async_connect(socket, endpoints, [&](const error_code& result, const tcp::endpoint&) {
    finished = true;
    error = result;
  });
  io.run_for(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(timeout > 0.0 ? timeout : 0.0)));
  if (!finished) {
    // Closing cancels the attempt; its handler still runs, and only then may
    // the socket and the context go.
    error_code ignored;
    socket.close(ignored);
    io.restart();
    io.run();
    error = net::error::timed_out;
  }
  if (error) fail("cannot connect to " + host + ":" + std::to_string(port), error);
}

}  // namespace desktop
