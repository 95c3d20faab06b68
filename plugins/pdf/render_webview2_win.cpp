// The Windows renderer of the orlavex-pdf plugin. Until it prints through
// WebView2, every render fails with the reason the user would see when the
// runtime is missing; the reader half of the plugin works regardless.
#include "plugins/pdf/renderer.hpp"

#include <stdexcept>

namespace pdf_plugin {

void render_html(std::string_view, const std::filesystem::path&) {
  throw std::runtime_error("PDF çıktısı için WebView2 çalışma ortamı gerekir.");
}

}  // namespace pdf_plugin
