// The two diagnostic modes that check a packed installation from a console.
// They touch no data folder, take no lock and configure no log; everything
// they print goes through giris::write_line.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace giris {

// The backend's pass phrase crypto chain end to end. 0 or 9.
int run_crypto_smoke();

// Renders the Turkish sample to `target` and checks its text and font. 0 or 8.
// The PDF is rendered to `target` + ".tmp" and renamed over `target` only
// when complete; when rendering fails, an earlier file at `target` stays as
// it was. Throws (reported by program entry with 8) when the renderer cannot
// be loaded, rendering fails or the folder cannot be made.
int run_pdf_smoke(const std::filesystem::path& target);

// The PDF file the PDF smoke test writes, chosen from the argument list.
std::filesystem::path smoke_target(const std::vector<std::string>& args);

}  // namespace giris
