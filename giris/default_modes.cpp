// The real modes: the two smoke tests and the startup sequence. Kept apart
// from the dispatch so that the dispatch builds on its own.
#include "desktop/main.hpp"
#include "giris/giris.hpp"
#include "giris/smoke_tests.hpp"

namespace giris {

Modes default_modes() {
  return Modes{
      run_crypto_smoke,
      smoke_target,
      run_pdf_smoke,
      [](const std::vector<std::string>& args) { return desktop::run(args); },
  };
}

}  // namespace giris
