#include "tests/support/http_client.hpp"

#include <utility>  // before Asio: Debian's Boost 1.81 with GCC 12 needs it

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <boost/beast/http.hpp>

namespace testsupport {

namespace {

namespace http = boost::beast::http;

constexpr int WAIT_MS = 30000;

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Reads what is there within `millis`: >0 bytes, 0 on the end of the
// stream, -1 on a reset, -2 when nothing came.
long read_some(int fd, char* into, std::size_t size, int millis) {
  pollfd waiting{fd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&waiting, 1, millis);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) return -2;
  const ssize_t n = ::recv(fd, into, size, 0);
  if (n < 0) return errno == EAGAIN ? -2 : -1;
  return n;
}

}  // namespace

std::optional<std::string> HttpAnswer::header(std::string_view name) const {
  http::response_parser<http::empty_body> parser;
  parser.skip(true);
  boost::system::error_code error;
  parser.put(boost::asio::buffer(head.data(), head.size()), error);
  for (const auto& field : parser.get()) {
    if (iequal(std::string_view(field.name_string().data(), field.name_string().size()), name)) {
      return std::string(field.value().data(), field.value().size());
    }
  }
  return std::nullopt;
}

int HttpAnswer::count(std::string_view name) const {
  http::response_parser<http::empty_body> parser;
  parser.skip(true);
  boost::system::error_code error;
  parser.put(boost::asio::buffer(head.data(), head.size()), error);
  int found = 0;
  for (const auto& field : parser.get()) {
    if (iequal(std::string_view(field.name_string().data(), field.name_string().size()), name)) ++found;
  }
  return found;
}

HttpConnection::HttpConnection(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd_);
    throw std::system_error(error, std::generic_category(), "connect");
  }
}

HttpConnection::~HttpConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool HttpConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

HttpAnswer HttpConnection::read_answer(bool to_head) {
  http::response_parser<http::string_body> parser;
  parser.body_limit(boost::none);
  parser.skip(to_head);
  std::string& data = pending_;
  char chunk[16384];
  std::size_t head_size = 0;
  for (;;) {
    if (!data.empty()) {
      boost::system::error_code error;
      std::size_t used = 0;
      do {
        const std::size_t n = parser.put(boost::asio::buffer(data.data() + used, data.size() - used), error);
        used += n;
        if (parser.is_header_done() && head_size == 0) head_size = used;
        if (error == http::error::need_more || n == 0) break;
      } while (!error && !parser.is_done() && used < data.size());
      if (error && error != http::error::need_more) throw std::runtime_error("bad answer: " + error.message());
      data.erase(0, used);
      if (parser.is_done()) break;
    }
    const long n = read_some(fd_, chunk, sizeof chunk, WAIT_MS);
    if (n == -2) throw std::runtime_error("no answer within 30 s");
    if (n <= 0) {
      boost::system::error_code error;
      parser.put_eof(error);
      if (!error && parser.is_done()) break;
      throw std::runtime_error("connection ended before a whole answer");
    }
    data.append(chunk, static_cast<std::size_t>(n));
  }
  HttpAnswer answer;
  const auto& message = parser.get();
  answer.status = static_cast<int>(message.result_int());
  std::ostringstream head;
  head << message.base();
  answer.head = head.str();
  answer.body = message.body();
  answer.keep_alive = message.keep_alive();
  return answer;
}

bool HttpConnection::closed_by_server() {
  char chunk[4096];
  for (;;) {
    const long n = read_some(fd_, chunk, sizeof chunk, WAIT_MS);
    if (n == -2) return false;
    if (n <= 0) return true;
  }
}

bool HttpConnection::open_and_quiet() {
  char byte;
  const ssize_t n = ::recv(fd_, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

HttpAnswer http_request(int port, const std::string& method, const std::string& target,
                        const std::vector<std::pair<std::string, std::string>>& fields, const std::string& body) {
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& [name, value] : fields) request += name + ": " + value + "\r\n";
  if (!body.empty()) request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n" + body;
  HttpConnection connection(port);
  if (!connection.send(request)) throw std::runtime_error("the server closed before the request was sent");
  return connection.read_answer(method == "HEAD");
}

}  // namespace testsupport
