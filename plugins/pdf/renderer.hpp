// The platform half of the orlavex-pdf plugin: HTML to PDF with the
// platform's browser engine (Qt WebEngine on Linux, WebView2 on Windows).
#pragma once

#include <filesystem>
#include <string_view>

namespace pdf_plugin {

// Prints the HTML document to an A4 PDF with 20 mm margins at `pdf_path`,
// replacing any file there. Throws std::runtime_error with a Turkish message.
void render_html(std::string_view html, const std::filesystem::path& pdf_path);

}  // namespace pdf_plugin
