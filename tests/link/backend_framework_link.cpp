// Links the backend's framework with only the SQLite connection and the
// bottom library below it (no application), and reads a query string.
#include <cstdio>

#include "backend/framework/http.hpp"

int main() {
  const auto pairs = framework::parse_query_string("ad=Ay%C5%9Fe&sinif=9%2FA");
  if (pairs.size() == 2 && pairs[0].second == "Ayşe" && pairs[1].second == "9/A") return 0;
  std::fprintf(stderr, "backend_framework: the query string was read wrongly\n");
  return 1;
}
