// The PDF renderer and reader the PDF smoke test uses: the orlavex-pdf
// plugin, loaded through the launcher's plugin loader
// (desktop/plugin_library.hpp) only when the test runs, behind a set of
// functions that tests can replace.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>

namespace giris {

inline constexpr const char* PDF_PLUGIN_NAME = "orlavex-pdf";

// A failure of the renderer or the reader, with a Turkish description.
class PdfEngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The renderer and the reader. Each throws PdfEngineError on failure.
struct PdfEngine {
  std::function<void(const std::string& html, const std::filesystem::path& target)> render;
  std::function<std::string(const std::filesystem::path&)> first_page_text;
  // The /BaseFont names of the first page's font resources, as stored.
  std::function<std::set<std::string>(const std::filesystem::path&)> first_page_fonts;
};

// Loads the orlavex-pdf plugin (once per process) and returns its functions.
// Throws desktop::PluginLoadError when it is missing, cannot be loaded (a
// library it needs is missing) or is of another version.
PdfEngine load_pdf_engine();

using PdfEngineLoader = std::function<PdfEngine()>;

}  // namespace giris
