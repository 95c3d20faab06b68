// A small HTTP/1.1 client for the tests: raw bytes out on a blocking
// loopback connection, whole answers back (parsed with Boost.Beast), and a
// look at whether the server has closed the connection. Every wait is
// bounded (30 s) so that a server that never answers fails the test instead
// of hanging it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

struct HttpAnswer {
  int status = 0;
  std::string head;  // status line and fields, as sent
  std::string body;
  bool keep_alive = false;
  // The first field of that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
  // How many fields of that name the answer has.
  int count(std::string_view name) const;
};

class HttpConnection {
 public:
  explicit HttpConnection(int port);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // Sends the bytes as they are; false when the server has closed.
  bool send(std::string_view bytes);
  // One whole answer; throws std::runtime_error when the connection ends
  // first or nothing arrives for 30 s. `to_head` reads the answer to a HEAD
  // request (no body whatever its length says).
  HttpAnswer read_answer(bool to_head = false);
  // Waits (at most 30 s) until the server closes: true on the end of the
  // stream or a reset, false when only answer bytes arrive or time runs out.
  bool closed_by_server();
  // True while the connection is open and nothing has come from the server;
  // does not wait.
  bool open_and_quiet();

 private:
  int fd_ = -1;
  std::string pending_;  // bytes read beyond the last answer
};

// One request on a connection of its own: `target` with the given fields,
// Host and, when there is a body, Content-Length added.
HttpAnswer http_request(int port, const std::string& method, const std::string& target,
                        const std::vector<std::pair<std::string, std::string>>& fields = {},
                        const std::string& body = {});

}  // namespace testsupport
