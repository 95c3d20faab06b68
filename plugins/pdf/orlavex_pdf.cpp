// The orlavex-pdf plugin's C interface: the renderer of the platform
// (renderer.hpp) and the reader shared by every platform (pdf_text.hpp).
#include "giris/pdf_plugin_abi.h"
#include "plugins/plugin_glue.hpp"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "plugins/pdf/pdf_text.hpp"
#include "plugins/pdf/renderer.hpp"

namespace {

namespace fs = std::filesystem;

// Going through char8_t makes the path read the bytes as UTF-8 on every platform; on Windows a
// plain char string would be taken in the active code page.
fs::path from_utf8(const char* text) { return fs::path(std::u8string(text, text + std::strlen(text))); }

std::string shown(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

using plugin_glue::fill_buffer;

// Runs `body`, turning any exception into status 1 and a message.
template <typename Body>
int guarded(OrlavexPdfBuffer* error, Body&& body) {
  return plugin_glue::guarded(
      std::forward<Body>(body), [error](std::string_view text) { fill_buffer(error, text); }, "",
      "bilinmeyen hata");
}

std::string read_file(const fs::path& path) {
  // Binary, because PDF offsets count bytes and text mode on Windows would change line ends.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("PDF dosyası açılamadı: " + shown(path));
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The reader's message with the file it was about.
template <typename Read>
auto read_pdf(const char* pdf_path, Read&& read) {
  const fs::path path = from_utf8(pdf_path);
  // Outside the try block because read_file already names the path in its message; inside, the
  // path would appear twice.
  const std::string bytes = read_file(path);
  try {
    // The result must own its data, since the file's bytes are destroyed on return.
    return read(bytes);
  } catch (const std::exception& e) {
    throw std::runtime_error(shown(path) + ": " + e.what());
  }
}

}  // namespace

extern "C" {

// Fixed when the plugin is built, while the launcher compares it with its own constant; a changed
// signature goes unnoticed unless the number changes too.
int orlavex_pdf_abi_version(void) { return ORLAVEX_PDF_ABI_VERSION; }

int orlavex_pdf_render_html(const char* html, size_t html_size, const char* pdf_path, OrlavexPdfBuffer* error) {
  return guarded(error, [&] { pdf_plugin::render_html(std::string_view(html, html_size), from_utf8(pdf_path)); });
}

int orlavex_pdf_first_page_text(const char* pdf_path, OrlavexPdfBuffer* text, OrlavexPdfBuffer* error) {
  return guarded(error, [&] {
    // Reading finishes before the buffer is filled, so a failed read leaves the caller's text
    // buffer untouched.
    fill_buffer(text, read_pdf(pdf_path, [](const std::string& bytes) { return pdf_text::first_page_text(bytes); }));
  });
}

int orlavex_pdf_first_page_fonts(const char* pdf_path, OrlavexPdfBuffer* names, OrlavexPdfBuffer* error) {
  return guarded(error, [&] {
    const std::set<std::string> found =
        read_pdf(pdf_path, [](const std::string& bytes) { return pdf_text::first_page_fonts(bytes); });
    // The names "/A" and "/B" become 6 bytes, each name with its NUL; the receiver must go by the
    // size, and no fonts gives size 0.
    std::string joined;
    for (const std::string& name : found) {
      joined += name;
      joined += '\0';
    }
    fill_buffer(names, joined);
  });
}

// The plugin frees what it allocated itself, because the launcher may use a different heap.
void orlavex_pdf_free(OrlavexPdfBuffer* buffer) { plugin_glue::free_buffer(buffer); }

}  // extern "C"
