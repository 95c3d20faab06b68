#include "base/console.hpp"
#include "base/console_internal.hpp"

namespace base {

std::size_t detail::whole_utf8_prefix(std::string_view text) {
  // A lead byte among the last three whose sequence runs past the end marks
  // the cut; continuation bytes alone are left to the writer, which shows
  // them as the replacement character either way.
  const std::size_t size = text.size();
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(text[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte: look further back
    std::size_t length = 1;
    if ((byte & 0xE0) == 0xC0) {
      length = 2;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4;
    }
    return length > back ? size - back : size;
  }
  return size;
}

StandardStreamBuffer::~StandardStreamBuffer() { write_held(true); }

bool StandardStreamBuffer::write_held(bool everything) {
  const std::size_t length = everything ? held_.size() : detail::whole_utf8_prefix(held_);
  if (length == 0) return true;
  const bool written = write_standard(stream_, std::string_view(held_).substr(0, length));
  held_.erase(0, length);
  return written;
}

StandardStreamBuffer::int_type StandardStreamBuffer::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  const char c = traits_type::to_char_type(ch);
  return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
}

std::streamsize StandardStreamBuffer::xsputn(const char* text, std::streamsize count) {
  held_.append(text, static_cast<std::size_t>(count));
  // Line by line, and in pieces of bounded size when a line is long.
  const std::size_t line_end = held_.rfind('\n');
  if (line_end != std::string::npos || held_.size() >= 4096) {
    const std::string rest = line_end != std::string::npos ? held_.substr(line_end + 1) : std::string();
    if (line_end != std::string::npos) held_.resize(line_end + 1);
    const bool written = write_held(line_end != std::string::npos);
    held_ += rest;
    if (!written) return 0;
  }
  return count;
}

int StandardStreamBuffer::sync() { return write_held(false) ? 0 : -1; }

bool write_stderr(std::string_view text) { return write_standard(StandardStream::Error, text); }

}  // namespace base
