// The backend brought up in the test process and served on loopback, with
// the cookie that the window URL gives the page: what the page's own API
// calls send. For tests that drive the backend's API as a user's page would.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/http_client.hpp"

namespace testsupport {

class BackendSession {
 public:
  // Prepares the backend for `data_dir` under a new session token, starts the
  // server and fetches the window URL; fails the calling test (ASSERT) when
  // the page or its cookie does not come.
  explicit BackendSession(const std::filesystem::path& data_dir);
  ~BackendSession();
  BackendSession(const BackendSession&) = delete;
  BackendSession& operator=(const BackendSession&) = delete;

  int port() const;
  // "ox_oturum=..." as the page sends it back.
  const std::string& cookie() const { return cookie_; }
  HttpAnswer get(const std::string& target) const;
  HttpAnswer post_json(const std::string& target, const std::string& body) const;

 private:
  struct Running;
  std::unique_ptr<Running> running_;
  std::string cookie_;
};

}  // namespace testsupport
