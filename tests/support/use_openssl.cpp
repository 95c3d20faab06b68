// Linked into the second build of a crypto test, which then runs every one
// of its tests on the openssl implementation instead of the built-in one.
#include "base/crypto_primitives.hpp"

namespace {

[[maybe_unused]] const base::crypto::detail::Primitives& built_in =
    base::crypto::detail::use_primitives(base::crypto::detail::openssl_primitives());

}  // namespace
