// Links the backend's shared security code with only the backup format and
// the bottom library below it (neither the framework nor the records
// application), and asks it a question that needs no database.
#include <cstdio>

#include "backend/shared/security/security_store.hpp"

namespace security = backend::shared::security;

int main() {
  if (security::password_refusal("kısa") && !security::password_refusal("uzun ve iyi bir parola 2025")) return 0;
  std::fprintf(stderr, "backend_shared: the password rules answered wrongly\n");
  return 1;
}
