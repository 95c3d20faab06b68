// Links the entry library with everything below it, whole, and asks it for
// the modes a start dispatches to (a run would first want an install folder).
#include <cstdio>

#include "giris/giris.hpp"

int main() {
  const giris::Modes modes = giris::default_modes();
  if (modes.crypto_smoke && modes.pdf_target && modes.pdf_smoke && modes.launch) return 0;
  std::fprintf(stderr, "giris: a mode of a start is missing\n");
  return 1;
}
