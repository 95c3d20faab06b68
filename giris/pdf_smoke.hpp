// The PDF smoke test: renders a Turkish sample through the shipped PDF
// renderer and checks that the letters come back and that the shipped font
// set them. Its parts are the renderer and reader (pdf_engine.hpp), the
// diagnosis written when the font is wrong (fontconfig_diagnosis.hpp) and
// the printable form of what was read (base/printable.hpp).
// `run_pdf_smoke` and `smoke_target` are declared in smoke_tests.hpp.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "giris/pdf_engine.hpp"

namespace giris {

inline constexpr const char* TURKISH_SAMPLE = "ĞÜŞİÖÇ ığüşiöç";
inline constexpr const char* EXPECTED_FONT_FRAGMENT = "DejaVu";
inline constexpr const char* DEFAULT_TARGET_NAME = "orlavex-pdf-duman.pdf";

// The sample document; "{sample}" stands for TURKISH_SAMPLE.
inline constexpr std::string_view SMOKE_HTML =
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

// The test with an injected loader; run_pdf_smoke (smoke_tests.hpp) is this
// with the plugin. Throws what the loader and the engine throw, and
// std::filesystem::filesystem_error when the target's folder cannot be made
// or the rendered file cannot take the target's name.
int run_pdf_smoke_with(const std::filesystem::path& target, const PdfEngineLoader& load_engine);

}  // namespace giris
