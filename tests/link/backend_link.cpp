// Links the backend with only the backup format and the bottom library
// below it, and asks it a question that needs no database.
#include <cstdio>

#include "backend/records/security_store.hpp"

int main() {
  if (records::password_refusal("kısa") && !records::password_refusal("uzun ve iyi bir parola 2025")) return 0;
  std::fprintf(stderr, "backend: the password rules answered wrongly\n");
  return 1;
}
