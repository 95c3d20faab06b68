// The launcher's own HTTP client: plain GETs to the embedded server, for
// the health check. Not a general client: http URLs only, no redirects, no
// bodies read beyond the status.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace desktop {

// A failure of the HTTP client to connect, send, read or finish in time.
class HttpClientError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// GETs that keep their connection: a request to the host and port of the
// previous one goes on the same connection while the server keeps it open
// (on a new one when it had closed it before the request reached it).
class HttpStatusClient {
 public:
  // `timeout` (seconds) bounds the connection and every wait for an answer.
  explicit HttpStatusClient(double timeout);
  ~HttpStatusClient();
  HttpStatusClient(const HttpStatusClient&) = delete;
  HttpStatusClient& operator=(const HttpStatusClient&) = delete;

  // GET `url` ("http://host:port/path?query") and return the answer's
  // status, error statuses included. Throws HttpClientError (or
  // std::invalid_argument for a URL that is not plain http).
  int status_code(const std::string& url);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace desktop
