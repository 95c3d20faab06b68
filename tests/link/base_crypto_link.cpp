// Links one crypto implementation alone, with nothing of base: it may use
// only the interface it implements. Built once per implementation
// (ORLAVEX_LINK_PRIMITIVES names it), and asked RFC 4231's second HMAC case.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/crypto_primitives.hpp"

namespace {

base::crypto::ByteView bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

int main() {
  const base::crypto::detail::Primitives& primitives = base::crypto::detail::ORLAVEX_LINK_PRIMITIVES();
  const base::crypto::Sha256Mac mac = primitives.hmac_sha256(bytes_of("Jefe"), bytes_of("what do ya want for nothing?"));
  const base::crypto::Sha256Mac expected = {0x5b, 0xdc, 0xc1, 0x46, 0xbf, 0x60, 0x75, 0x4e, 0x6a, 0x04, 0x24,
                                            0x26, 0x08, 0x95, 0x75, 0xc7, 0x5a, 0x00, 0x3f, 0x08, 0x9d, 0x27,
                                            0x39, 0x83, 0x9d, 0xec, 0x58, 0xb9, 0x64, 0xec, 0x38, 0x43};
  if (mac == expected) return 0;
  std::fprintf(stderr, "%s: HMAC-SHA256 of RFC 4231 case 2 differs\n", std::string(primitives.name()).c_str());
  return 1;
}
