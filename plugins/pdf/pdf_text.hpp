// The PDF reader of the orlavex-pdf plugin, the same on every platform: qpdf
// parses the file and its objects; the text of a page is put together here
// from the page's content streams and each font's /ToUnicode CMap.
//
// The text is meant for checking what a page says, not for its layout:
// glyphs are taken in content-stream order, a line break is written where the
// baseline moves, and a space where a gap between two glyphs is wider than a
// fraction of the font size and the document drew no space of its own.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pdf_text {

// Both read a whole PDF held in memory and throw std::runtime_error with a
// Turkish message when it cannot be read (damaged beyond repair, encrypted
// with a password). A file without pages gives an empty result.

// The first page's text, UTF-8.
std::string first_page_text(std::string_view pdf);

// The /BaseFont names of the first page's /Resources /Font entries as stored
// (leading solidus, subset tag).
std::set<std::string> first_page_fonts(std::string_view pdf);

}  // namespace pdf_text
