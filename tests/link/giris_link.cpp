// Links the entry library with everything below it, and dispatches a smoke
// test's flag to a stand-in.
#include <cstdio>

#include "giris/giris.hpp"

int main() {
  giris::Modes modes = giris::default_modes();
  modes.crypto_smoke = [] { return 0; };
  modes.launch = [](const std::vector<std::string>&) { return 1; };
  if (giris::run(std::vector<std::string>{"--kripto-duman"}, modes) == 0) return 0;
  std::fprintf(stderr, "giris: the smoke test's flag did not reach it\n");
  return 1;
}
