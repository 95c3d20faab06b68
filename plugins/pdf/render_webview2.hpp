// The Windows renderer's parts that tests reach (render_webview2_win.cpp).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pdf_plugin::webview2 {

// render_html with its two folders named: the one WebView2Loader.dll is
// loaded from and the one whose DejaVu Sans files the document's
// @font-face rules point at. render_html takes this library's own folder
// and the bundle's "fonts" beside it.
void render_html_with(std::string_view html, const std::filesystem::path& pdf_path,
                      const std::filesystem::path& loader_folder, const std::filesystem::path& fonts_folder);

// The document as the engine gets it: the @font-face rules for "DejaVu
// Sans" (regular and bold, from `fonts_folder`) at the start of its head,
// ahead of its own rules, or at its start when it has no head.
std::string with_font_rules(std::string_view html, const std::filesystem::path& fonts_folder);

}  // namespace pdf_plugin::webview2
