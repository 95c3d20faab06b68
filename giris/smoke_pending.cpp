// Placeholder until the PDF diagnostics land: the mode reports that it is not
// available in this build and fails with its own status.
#include "giris/giris.hpp"
#include "giris/smoke_tests.hpp"

namespace giris {

std::filesystem::path _smoke_target(const std::vector<std::string>&) { return "orlavex-pdf-duman.pdf"; }

int run_pdf_smoke(const std::filesystem::path&) {
  _write("HATA: PDF duman testi bu derlemede yok.");
  return EXIT_PDF_SMOKE_FAILED;
}

}  // namespace giris
