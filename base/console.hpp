// The process's standard output and error streams, which a build for the
// windowing subsystem does not have. A POSIX process started with one of them
// closed gets the null device at the start of main
// (open_missing_standard_streams).
//
// Every text here is UTF-8. Where a stream is a Windows console, the console
// is handed UTF-16: its code page (857 on a Turkish system) would otherwise
// turn each Turkish letter into two wrong ones. A stream that is a file or a
// pipe gets the UTF-8 bytes unchanged.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>

namespace base {

// Points each closed standard descriptor (input, output, error) at the null
// device, so that no file the process opens later lands on one of those
// numbers: a log opened as descriptor 2 would take every echo and every
// child's diagnostics. Call first thing in main, before any file is opened.
// Does nothing where the system keeps no such numbers free.
void open_missing_standard_streams() noexcept;

enum class StandardStream { Output, Error };

// True when the process has a usable standard error stream.
bool has_stderr();

// Writes UTF-8 `text` to the stream (see above for a console) and flushes.
// Returns false when there is no stream or the write failed; never throws.
bool write_standard(StandardStream stream, std::string_view text);

// Writes `text` to standard error, as write_standard does.
bool write_stderr(std::string_view text);

// A stream buffer that hands whole lines to write_standard, for the
// program's std::cout and std::cerr (std::ostream::rdbuf). A UTF-8 sequence
// is never split between two writes, so a console never receives half a
// letter. Whatever is held is written at sync() and at destruction.
class StandardStreamBuffer : public std::streambuf {
 public:
  explicit StandardStreamBuffer(StandardStream stream) : stream_(stream) {}
  ~StandardStreamBuffer() override;
  StandardStreamBuffer(const StandardStreamBuffer&) = delete;
  StandardStreamBuffer& operator=(const StandardStreamBuffer&) = delete;

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  // Writes the held text up to its last whole UTF-8 sequence.
  bool write_held(bool everything);

  StandardStream stream_;
  std::string held_;
};

}  // namespace base
