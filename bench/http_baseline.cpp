// The baseline for a whole launch: the least a program serving HTTP on
// loopback must do. It binds 127.0.0.1 on a port the system picks, asks
// itself for one page, and exits.
#include <httplib.h>

#include <thread>

int main() {
  httplib::Server server;
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"status\":\"ok\"}", "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::thread loop([&] { server.listen_after_bind(); });
  // The socket is bound and listening already; the backlog holds the
  // connection until the loop accepts it.
  httplib::Client client("127.0.0.1", port);
  const auto response = client.Get("/");
  server.stop();
  loop.join();
  return response && response->status == 200 ? 0 : 1;
}
