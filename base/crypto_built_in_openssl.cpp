/*
 * Selects the OpenSSL set as the default behind active().
 */
#include "base/crypto_primitives.hpp"

namespace base::crypto::detail {

const Primitives& built_in_primitives() { return openssl_primitives(); }

}  // namespace base::crypto::detail
