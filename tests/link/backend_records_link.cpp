// Links the records application with only the framework, the shared
// security code and what lies below them (not the data gates nor the
// launcher), and folds a Turkish text.
#include <cstdio>

#include "backend/records/turkish_text.hpp"

int main() {
  if (records::turkish_fold("IŞIK  İnce") == "ışık ince") return 0;
  std::fprintf(stderr, "backend_records: Turkish letters were folded wrongly\n");
  return 1;
}
