// A private place for whole launches of the real executable: a folder with
// stand-in dialog programs ("zenity", "kdialog") that record their arguments,
// first on PATH so that a failing launch never waits for a person, and a home
// folder for "--data-dir".
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "tests/support/test_support.hpp"

namespace testsupport {

class LaunchSandbox {
 public:
  using Env = std::map<std::string, std::optional<std::string>>;

  LaunchSandbox();

  TempDir dir;
  std::filesystem::path bin = dir / "bin";
  std::filesystem::path home = dir / "veri";
  // What follows the stand-ins on PATH: the inherited PATH unless a test
  // wants a fixed one.
  std::string path_after_bin;

  // PATH with the stand-ins first and OX_SESSION_TOKEN removed (a launch
  // makes its own), then `extra` on top: a value sets, nullopt removes.
  ProcessOptions options(const Env& extra = {}) const;
  // "--autotest --data-dir <home>" with options(extra).
  ProcessResult launch(const Env& extra = {}) const;

  bool dialog_shown() const;
  // Every argument of every dialog shown so far, one a line; "" if none.
  std::string dialogs() const;
  void clear_dialogs() const;
  // The launcher's log file under home.
  std::string log() const;

 private:
  std::filesystem::path record() const { return dir / "dialogs.txt"; }
};

}  // namespace testsupport
