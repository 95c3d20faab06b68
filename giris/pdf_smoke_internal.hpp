// The pdf_smoke module's declarations that only its own sources and its tests
// use: steps and texts the tests drive one by one. Not part of its interface.
#pragma once

#include "giris/pdf_smoke.hpp"

namespace giris {

namespace detail {
// SMOKE_HTML with the sample filled in.
std::string smoke_document();

// The first page's text, empty when the reader extracts none.
std::string pdf_text(const std::filesystem::path& pdf_path, const PdfEngine& engine);

// The /BaseFont names of the first page's font resources, as stored.
std::set<std::string> pdf_fonts(const std::filesystem::path& pdf_path, const PdfEngine& engine);
}  // namespace detail

}  // namespace giris
