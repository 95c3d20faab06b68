#include "tests/support/gcrypt_random_usage.hpp"

#include <gcrypt.h>

#include <cstdarg>
#include <cstdio>

namespace testsupport {

namespace {

void collect(void* opaque, int, const char* format, va_list args) {
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  *static_cast<std::string*>(opaque) += line;
}

}  // namespace

std::string gcrypt_random_usage() {
  std::string text;
  gcry_set_log_handler(collect, &text);
  gcry_control(GCRYCTL_DUMP_RANDOM_STATS);
  gcry_set_log_handler(nullptr, nullptr);
  return text;
}

}  // namespace testsupport
