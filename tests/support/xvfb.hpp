// A private X server (Xvfb) for tests that open real windows, and a
// screenshot of its screen.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace testsupport {

class Xvfb {
 public:
  // Starts Xvfb on a free display; check running() afterwards.
  Xvfb();
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // False when Xvfb is not installed or did not start.
  bool running() const { return pid_ > 0 && !display_.empty(); }
  // ":N", for DISPLAY.
  const std::string& display() const { return display_; }

  // Ends the server at once, as a logout does to the session's display.
  void stop();

  // Writes the whole screen as a PNG (with ImageMagick's "import"). False
  // when that is not possible.
  bool screenshot(const std::filesystem::path& png) const;

 private:
  int pid_ = -1;
  std::string display_;
};

// The environment a Qt WebEngine child needs on `display`. Chromium's
// sandbox refuses to start as root, so for root only the tests switch it
// off; the program never does that by itself.
std::map<std::string, std::optional<std::string>> window_test_environment(const std::string& display);

}  // namespace testsupport
