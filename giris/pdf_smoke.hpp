// The PDF smoke test's parts: the sample document, the collaborators that
// render and read PDFs (the orlavex-pdf plugin, loaded only here), and the
// checks. `run_pdf_smoke` and `_smoke_target` are declared in smoke_tests.hpp.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace giris {

inline constexpr const char* TURKISH_SAMPLE = "ĞÜŞİÖÇ ığüşiöç";
inline constexpr const char* EXPECTED_FONT_FRAGMENT = "DejaVu";
inline constexpr const char* PDF_PLUGIN_NAME = "orlavex-pdf";
inline constexpr const char* _DEFAULT_TARGET_NAME = "orlavex-pdf-duman.pdf";
inline constexpr std::size_t _CONF_EXCERPT_CHARS = 400;

// The sample document; "{sample}" stands for TURKISH_SAMPLE.
inline constexpr std::string_view _SMOKE_HTML =
    "<!DOCTYPE html>\n"
    "<html lang=\"tr\">\n"
    "  <head>\n"
    "    <meta charset=\"utf-8\" />\n"
    "    <style>\n"
    "      @page { size: A4; margin: 20mm; }\n"
    "      body { font-family: \"DejaVu Sans\", sans-serif; font-size: 12pt; }\n"
    "    </style>\n"
    "  </head>\n"
    "  <body>\n"
    "    <p>{sample}</p>\n"
    "    <p>Orlavex PDF duman testi.</p>\n"
    "  </body>\n"
    "</html>\n";

// _SMOKE_HTML with the sample filled in.
std::string _smoke_document();

// A failure of the renderer or the reader, with a Turkish description.
class PdfEngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "fonts.conf" that is not UTF-8 text.
class TextDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The renderer and the reader. Each throws PdfEngineError on failure.
struct PdfEngine {
  std::function<void(const std::string& html, const std::filesystem::path& target)> render;
  std::function<std::string(const std::filesystem::path&)> first_page_text;
  std::function<std::set<std::string>(const std::filesystem::path&)> first_page_fonts;
};

// Loads the orlavex-pdf plugin (once per process) and returns its functions.
// Throws desktop::PluginLoadError when it is missing, cannot be loaded (a
// library it needs is missing) or is of another version.
PdfEngine load_pdf_engine();

using PdfEngineLoader = std::function<PdfEngine()>;

// The test with an injected loader; run_pdf_smoke (smoke_tests.hpp) is this
// with the plugin.
int run_pdf_smoke_with(const std::filesystem::path& target, const PdfEngineLoader& load_engine);

// The first page's text, empty when the reader extracts none.
std::string _pdf_text(const std::filesystem::path& pdf_path, const PdfEngine& engine);

// The /BaseFont names of the first page's font resources, as stored.
std::set<std::string> _pdf_fonts(const std::filesystem::path& pdf_path, const PdfEngine& engine);

// Writes the fontconfig diagnosis lines; `resource_root` empty means the
// running program's resource root. Throws TextDecodeError when fonts.conf
// is not UTF-8; a file-system error while reading it becomes a line.
void _fontconfig_teshisi(const std::filesystem::path& resource_root = {});

// The printable representation of a text: quoted, with backslash escapes for
// the quote, the backslash, control and other invisible characters; bytes
// that are not UTF-8 appear as \xNN.
std::string _printable(std::string_view text);

// Names sorted by code point, each printable, in square brackets: "['a', 'b']".
std::string _list_form(const std::set<std::string>& names);

}  // namespace giris
