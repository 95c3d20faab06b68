// The crypto_smoke module's declarations that only its own sources and its tests
// use: steps and texts the tests drive one by one. Not part of its interface.
#pragma once

#include "giris/crypto_smoke.hpp"

namespace giris {

namespace detail {
// Runs the chain with `ops`: 0, or 9 after one "HATA: ..." line. Errors of
// the operations propagate.
int run_crypto_smoke(const CryptoSmokeOps& ops);
}  // namespace detail

}  // namespace giris
