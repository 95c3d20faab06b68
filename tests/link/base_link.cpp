// Links the bottom library alone, whole, and uses it: a symbol it needs
// from a library above would fail the link, a wrong answer the run.
#include <chrono>
#include <cstdio>

#include "base/base64.hpp"
#include "base/local_time.hpp"
#include "base/printable.hpp"

int main() {
  using namespace std::chrono;
  const bool dated = base::iso_date(year{2025} / March / day{1}) == "2025-03-01";
  const std::vector<std::uint8_t> bytes = {'o', 'x'};
  const bool encoded = base::base64_encode(bytes, base::Base64Alphabet::Standard) == "b3g=";
  const bool quoted = base::printable("a\nb") == "'a\\nb'";
  if (dated && encoded && quoted) return 0;
  std::fprintf(stderr, "base: dated %d encoded %d quoted %d\n", dated, encoded, quoted);
  return 1;
}
