/*
 * Wraps the plugin's C functions in callables that take C++ strings and paths and throw on
 * failure. The plugin is loaded and its version checked once; the resulting function table is
 * static, which is why the callables may hold it by reference. Each call goes through call_plugin,
 * which owns the result and error buffers and copies their text out before they are released.
 */
#include "giris/pdf_engine.hpp"

#include "base/path_text.hpp"
#include "desktop/plugin_library.hpp"
#include "giris/pdf_plugin_abi.h"
#include "rthook/rthook_ox.hpp"

namespace giris {

namespace fs = std::filesystem;

namespace {

using base::utf8_text;

// Frees a buffer the plugin filled, however the call ends.
struct PluginBuffer {
  OrlavexPdfBuffer value{nullptr, 0};
  orlavex_pdf_free_fn release;
  explicit PluginBuffer(orlavex_pdf_free_fn free_fn) : release(free_fn) {}
  // Runs even when the plugin filled nothing, so the release function has to accept an empty
  // buffer.
  ~PluginBuffer() { release(&value); }
  // A copy would release the same data twice.
  PluginBuffer(const PluginBuffer&) = delete;
  PluginBuffer& operator=(const PluginBuffer&) = delete;
  // Built from the size, not up to the first NUL, because the font list carries NUL bytes between
  // names.
  std::string text() const { return value.data ? std::string(value.data, value.size) : std::string(); }
};

struct PluginFunctions {
  orlavex_pdf_render_html_fn render;
  orlavex_pdf_first_page_text_fn text;
  orlavex_pdf_first_page_fonts_fn fonts;
  orlavex_pdf_free_fn release;
};

template <typename Fn>
Fn symbol(const desktop::PluginHandle& plugin, const char* name) {
  // The cast checks nothing: Fn must be the ABI header's typedef for exactly this name.
  return reinterpret_cast<Fn>(desktop::plugin_symbol(plugin, name));
}

const PluginFunctions& plugin_functions() {
  // If loading or the version check throws, the static stays uninitialised and the next call tries
  // again.
  static const PluginFunctions functions = [] {
    const desktop::PluginHandle plugin = desktop::load_plugin(PDF_PLUGIN_NAME, rthook_ox::ENV_RENDERER_DLL);
    // Checked before the other lookups, since their signatures are only known to match for the
    // same version.
    const int version = symbol<orlavex_pdf_abi_version_fn>(plugin, "orlavex_pdf_abi_version")();
    if (version != ORLAVEX_PDF_ABI_VERSION) {
      throw desktop::PluginLoadError("'" + std::string(PDF_PLUGIN_NAME) + "' eklentisi programla aynı sürümden "
                                     "değil: " + base::utf8_text(plugin.file) + ". Programı yeniden kurun.");
    }
    return PluginFunctions{
        symbol<orlavex_pdf_render_html_fn>(plugin, "orlavex_pdf_render_html"),
        symbol<orlavex_pdf_first_page_text_fn>(plugin, "orlavex_pdf_first_page_text"),
        symbol<orlavex_pdf_first_page_fonts_fn>(plugin, "orlavex_pdf_first_page_fonts"),
        symbol<orlavex_pdf_free_fn>(plugin, "orlavex_pdf_free"),
    };
  }();
  return functions;
}

template <typename Call>
std::string call_plugin(const PluginFunctions& f, Call&& call) {
  PluginBuffer result(f.release);
  PluginBuffer error(f.release);
  if (call(&result.value, &error.value) != 0) {
    // Copied out because both buffers are released as the exception leaves.
    const std::string reason = error.text();
    throw PdfEngineError(reason.empty() ? "PDF eklentisi bir hata bildirdi." : reason);
  }
  return result.text();
}

}  // namespace

PdfEngine load_pdf_engine() {
  const PluginFunctions& f = plugin_functions();
  PdfEngine engine;
  engine.render = [&f](const std::string& html, const fs::path& target) {
    const std::string path = base::utf8_text(target);
    // Rendering yields no text, so the result buffer goes unused and stays empty.
    call_plugin(f, [&](OrlavexPdfBuffer*, OrlavexPdfBuffer* error) {
      return f.render(html.data(), html.size(), path.c_str(), error);
    });
  };
  engine.first_page_text = [&f](const fs::path& pdf) {
    const std::string path = base::utf8_text(pdf);
    return call_plugin(f, [&](OrlavexPdfBuffer* out, OrlavexPdfBuffer* error) {
      return f.text(path.c_str(), out, error);
    });
  };
  engine.first_page_fonts = [&f](const fs::path& pdf) {
    const std::string path = base::utf8_text(pdf);
    const std::string joined = call_plugin(f, [&](OrlavexPdfBuffer* out, OrlavexPdfBuffer* error) {
      return f.fonts(path.c_str(), out, error);
    });
    std::set<std::string> names;
    // Each name ends with a NUL: "/A", NUL, "/B", NUL is 6 bytes, giving names at 0 and 3, and
    // start 6 then ends the loop without an empty last name. If the final NUL is absent, substr
    // clamps the huge length to the rest, and the break is needed because npos + 1 wraps to 0 and
    // would start over.
    for (std::size_t start = 0; start < joined.size();) {
      const std::size_t end = joined.find('\0', start);
      names.insert(joined.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return names;
  };
  return engine;
}

}  // namespace giris
