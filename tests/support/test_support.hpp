// Shared helpers for the tests: a temporary folder that cleans itself up,
// whole-file reads and writes, stand-in programs, and running a real child
// process with its own environment and captured output.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// The session guard's refusal body, byte for byte as the client receives it.
inline constexpr std::string_view REFUSAL_BODY =
    "{\"code\": \"forbidden\", \"message\": \"Bu iste\\u011fe izin verilmedi. Program penceresini "
    "kapat\\u0131p yeniden a\\u00e7\\u0131n; verilere yaln\\u0131zca program\\u0131n kendi "
    "penceresinden eri\\u015filebilir.\", \"fields\": {}}";

// A fresh folder under the system's temporary folder, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
// The lines of `text`, without their line ends.
std::vector<std::string> lines_of(const std::string& text);
void write_file(const std::filesystem::path& path, const std::string& content);
// Writes an executable shell script (a stand-in program) at `path`.
void write_script(const std::filesystem::path& path, const std::string& body);
// Makes a named pipe (FIFO) at `path`: true, or throws when it cannot. False
// where the system has none (Windows).
bool make_fifo(const std::filesystem::path& path);
// How many descriptors of this process have `path` open: a file a check
// forgot to close shows here.
int open_descriptors_on(const std::filesystem::path& path);
// The names of the entries directly in `dir`, sorted; none if it is missing.
std::vector<std::string> names_in(const std::filesystem::path& dir);
// Every regular file under `dir` (relative path) with its content: what
// "nothing changed" means for a folder.
std::map<std::string, std::string> tree_contents(const std::filesystem::path& dir);

struct ProcessResult {
  int exit_code = -1;  // the status, or 128 + signal
  std::string out;
  std::string err;
};

struct ProcessOptions {
  // Variables to set (value) or remove (nullopt) on top of the current environment.
  std::map<std::string, std::optional<std::string>> env;
  std::optional<std::filesystem::path> cwd;
  std::chrono::milliseconds timeout{120000};
  bool close_stderr = false;  // start the child without a standard error stream
};

// Runs `program` with `args`, capturing both output streams.
ProcessResult run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

// Paths of the executables under test.
std::filesystem::path orlavex_exe();
std::filesystem::path source_root();
// Copies the shipped backend's settings and migrations into `into` (made if
// missing), for a test that changes either.
void copy_shipped_backend(const std::filesystem::path& into);

// Sets or removes a process environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace testsupport
